#pragma once
// A backup job of one source folder that admits every type, copied plainly with the full path.
#include <string>

#include "base/settings/IniFileUtils.h"

inline void WriteBenchJob(const std::wstring& job, const std::wstring& src, const std::wstring& dest) {
  auto ini = hv::TUnicodeIniFile::CreateForWrite(job, true);
  ini.WriteString(L"Global", L"Destination", dest);
  ini.WriteString(L"Global", L"DestMode", L"1");
  ini.WriteString(L"Global", L"DirCount", L"1");
  ini.WriteString(L"Dir000", L"Source", src);
  ini.WriteString(L"Dir000", L"BackupMode", L"1");  // the type list excludes: every type is admitted
  ini.UpdateFile();
}
