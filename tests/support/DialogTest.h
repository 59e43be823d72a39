#pragma once
// The GUI fixture of the programs' dialogs: GuiTest with the message boxes kept and answered.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/app/ShowMessageDlg.h"
#include "support/GuiTest.h"

namespace hvtest {

class DialogTest : public GuiTest {
 protected:
  // Message boxes go to Messages without showing, answered with ConfirmAnswer (a confirmation) or
  // MessageAnswer; other modal forms go to answer first, when given, and show when it gives nothing.
  void KeepMessages(std::function<std::optional<int>(hv::TForm&)> answer = {}) {
    hv::TTestHooks::AnswerModal = [this, answer](hv::TForm& f) -> std::optional<int> {
      if (answer)
        if (auto r = answer(f)) return r;
      auto* box = dynamic_cast<hv::TShowMsgDialog*>(&f);
      if (!box) return std::nullopt;
      Messages.push_back(box->Message());
      return box->DlgType() == hv::TMsgDialogType::mdtConfirm ? ConfirmAnswer : MessageAnswer;
    };
  }

  std::vector<std::wstring> Messages;
  int MessageAnswer = hv::mrOk, ConfirmAnswer = hv::mrYes;
};

}  // namespace hvtest
