#pragma once
// What the suite's window tables share: the look's name for their messages and the fixtures the
// programs' main windows need.
#include <windows.h>

#include <memory>
#include <string>

#include "../../hvwatchdog/WdTestJobs.h"
#include "base/app/InitProg.h"
#include "e2e/QlFixture.h"
#include "hvwatchdog/WdSettings.h"
#include "support/GuiLook.h"
#include "support/TestSupport.h"
#include "winui/Unicode.h"

namespace hv::suitetest {

inline std::string LookName() {
  const hvtest::TLook& look = hvtest::TestLook();
  std::string s = look.Lang.empty() ? "en" : WideToUtf8(look.Lang);
  s += " " + std::to_string(look.Dpi) + " dpi";
  if (look.Dark) s += " dark";
  return s;
}

// QlBackup's Thunderbird profile, for the row's time.
inline std::shared_ptr<void> ThunderbirdProfile(const hvtest::TempDir&) {
  return std::make_shared<qle2e::TThunderbirdInstall>(L"single", ProgramName());
}

// The watchdog's settings with one watched directory, found through the suite's key for the row's time.
inline std::shared_ptr<void> WatchdogSettings(const hvtest::TempDir& tmp) {
  const std::wstring settings = tmp / L"settings", src = tmp / L"src", job = tmp / L"job.buj";
  for (const auto& d : {settings, src}) CreateDirectoryW(d.c_str(), nullptr);
  wdtest::WriteJob(job, src, tmp / L"dest", {{L"DestMode", L"1"}}, {{L"BackupMode", L"1"}});
  TMonTaskList tasks;
  tasks.Add(std::make_unique<TMonTask>(job, src));
  TWdSettings s;
  s.Interval = 600;
  WriteWdSettings(settings + L"\\" + ProgramName() + L".ini", s, tasks, L"HvWatchdog", L"1");
  return std::make_shared<hvtest::TSettingsKey>(settings);
}

}  // namespace hv::suitetest
