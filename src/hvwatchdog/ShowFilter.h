#pragma once
// The read-only view of a monitored directory's filters.
#include <string>
#include <string_view>
#include <vector>

#include "hvwatchdog/MonFilter.h"
#include "winui/ComCtrls.h"
#include "winui/Forms.h"
#include "winui/ListControls.h"

namespace hv {

// What the filter view shows of a directory's filters.
struct TFilterViewTexts {
  std::wstring SubDirsLabel, DirFiltLabel, FileExtLabel;
  std::vector<std::wstring> SubDirs, DirFilt, FileExt, FileFilt;
  bool Regular = false;
};
TFilterViewTexts FilterViewTexts(const TMonFilter& filter);

// The read-only view of a directory's filters.
class TShowFilterDialog : public TForm {
 public:
  TShowFilterDialog();
  int Execute(const TMonFilter& filter);

  TGroupBox gbDirs, gbFiles;
  TLabel laSubDirs, laDirFilt, laFileExt, laRegular;
  TListBox lbSubDirs, lbDirFilt, lbFileExt, lbFileFilt;
  TButton btClose;

 protected:
  void FormCreate() override;
};

// Shows the filters modally.
void ShowFilterDialog(const TMonFilter& filter);

}  // namespace hv
