#pragma once
// Thunderbird fixture trees for the QlBackup tests.
#include <string>

namespace qltest {

// Copies tests/fixtures/thunderbird/<variant> into dir (profiles.ini with "@ROOT@" replaced by
// dir); returns dir with a trailing "\".
std::wstring CopyThunderbird(const std::wstring& variant, const std::wstring& dir);
// A file's text, read as UTF-16LE with byte-order mark.
std::wstring ReadUtf16File(const std::wstring& name);

}  // namespace qltest

#include <vector>

#include "base/settings/IniFileUtils.h"

namespace qltest {

// The forms profiles.ini and installs.ini come in: ANSI, UTF-8 with and without byte-order mark, or
// pure ASCII (no letter beyond it, so it reads alike in every encoding).
struct TTextKind {
  const char* Name;
  hv::TIniEncoding Encoding;
  bool Ascii;
};
inline constexpr TTextKind kTextKinds[] = {{"ANSI", hv::TIniEncoding::ieAnsi, false},
                                           {"UTF-8", hv::TIniEncoding::ieUtf8, false},
                                           {"UTF-8 without mark", hv::TIniEncoding::ieUtf8NoBom, false},
                                           {"ASCII", hv::TIniEncoding::ieAnsi, true}};

// What WriteProfilePair wrote: the profiles in section order, the installation and the section of
// installs.ini that names another installation's default.
struct TProfilePair {
  std::vector<std::wstring> Names, Paths;
  std::wstring Install, OtherInstall, OtherDefault;
};

// Writes profiles.ini and installs.ini into qlApp (with trailing "\") and makes the profile folders:
// "Profile0" a profile marked "Default=1", "Profile1" "default-release" in movedPath, "Profile2" one
// more; the installation's default (in both files) names default-release. Names, folders and the
// installation hold letters of the ANSI code page (0x80 to 0x9F among them) unless a file is ASCII.
TProfilePair WriteProfilePair(const std::wstring& qlApp, const std::wstring& movedPath, const TTextKind& profiles,
                              const TTextKind& installs);

// Reads the profiles of qlApp again (encoding: as read) and expects every profile of pair with its
// name and folder, default-release in movedDir and the default.
void ExpectPairReadBack(const std::wstring& qlApp, const TProfilePair& pair, const std::wstring& movedDir,
                        hv::TIniEncoding& encoding);

}  // namespace qltest
