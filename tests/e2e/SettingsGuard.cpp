// No test leaves a file of the suite's settings folder added, changed or removed: ./run.sh starts the
// programs on that folder. What a test left is reported as its failure and put back.
#include <gtest/gtest.h>

#include <memory>

#include "SettingsFolder.h"
#include "winui/Unicode.h"

namespace {

class TSettingsGuard : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { FBefore = std::make_unique<qle2e::TSettingsFolder>(); }
  void OnTestEnd(const testing::TestInfo&) override {
    for (const std::wstring& change : FBefore->Restore()) ADD_FAILURE() << hv::WideToUtf8(change);
    FBefore.reset();
  }
  std::unique_ptr<qle2e::TSettingsFolder> FBefore;
};

const bool kGuarding = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new TSettingsGuard);
  return true;
}();

}  // namespace
