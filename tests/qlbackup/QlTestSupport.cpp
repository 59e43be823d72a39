/*
 * Builds Thunderbird profile trees on disk for the QlBackup tests and checks what the profile
 * reader makes of them. CopyThunderbird copies a fixture tree and writes the target folder into
 * its profiles.ini. WriteProfilePair writes a profiles.ini and installs.ini pair, each in its own
 * encoding, and returns what it wrote. ExpectPairReadBack then reads the files back through
 * hv::FindProfiles and compares the result with that returned pair. ReadUtf16File decodes a
 * little-endian UTF-16 file.
 */
#include "QlTestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "qlbackup/QlProfiles.h"
#include "support/TestSupport.h"

namespace qltest {

std::wstring CopyThunderbird(const std::wstring& variant, const std::wstring& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(dir));
  fs::copy(fs::path(hvtest::FixtureDir() + L"\\thunderbird\\" + variant), fs::path(dir),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::wstring ini = dir + L"\\profiles.ini";
  std::string bytes = hvtest::ReadBytes(ini);
  const std::string root = hv::WideToAnsi(dir), token = "@ROOT@";
  // Each pass searches again from the start, so every "@ROOT@" becomes dir, converted to ANSI
  // bytes to match the file's own text.
  for (size_t p; (p = bytes.find(token)) != std::string::npos;) bytes.replace(p, token.size(), root);
  hvtest::WriteBytes(ini, bytes);
  return dir + L"\\";
}

std::wstring ReadUtf16File(const std::wstring& name) {
  const std::string b = hvtest::ReadBytes(name);
  std::wstring s;
  // Reading starts at byte 2 to skip the byte-order mark, and each pair is joined low byte first.
  // A trailing odd byte is dropped, and a file of two bytes or fewer gives an empty string.
  for (size_t i = 2; i + 1 < b.size(); i += 2)
    s += static_cast<wchar_t>(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8));
  return s;
}

TProfilePair WriteProfilePair(const std::wstring& qlApp, const std::wstring& movedPath, const TTextKind& profiles,
                              const TTextKind& installs) {
  // The installation's name goes into both files, so it must be ASCII if either file is.
  const bool ascii = profiles.Ascii || installs.Ascii;
  TProfilePair pair;
  pair.Names = {profiles.Ascii ? L"Mueller" : L"M\u00fcller", L"default-release",
                profiles.Ascii ? L"Zoe" : L"Zo\u00eb"};
  pair.Paths = {profiles.Ascii ? L"Profiles/e5.mueller" : L"Profiles/e5.m\u00fcller", movedPath,
                profiles.Ascii ? L"Profiles/z9.zoe" : L"Profiles/z9.zo\u00eb \u0160"};
  pair.Install = ascii ? L"308046B0AF4A39CB" : L"\u20acX";
  pair.OtherInstall = installs.Ascii ? L"9ABCDEF012345678" : L"\u00c4lter \u2122";
  pair.OtherDefault = installs.Ascii ? L"Profiles/e5.mueller" : L"Profiles/e5.m\u00fcller";

  std::wstring text = L"[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n";
  for (size_t i = 0; i < pair.Names.size(); ++i) {
    text += L"\r\n[Profile" + std::to_wstring(i) + L"]\r\nName=" + pair.Names[i] + L"\r\nIsRelative=1\r\nPath=" +
            pair.Paths[i] + L"\r\n" + (i == 0 ? L"Default=1\r\n" : L"");
    // Both folders are made again on every pass. A failure because the folder already exists is
    // not checked.
    CreateDirectoryW((qlApp + L"Profiles").c_str(), nullptr);
    CreateDirectoryW((qlApp + hv::ReplaceChar(pair.Paths[i], L'/', L'\\')).c_str(), nullptr);
  }
  // Both files name movedPath, the path of Profile1 (default-release), as the installation's
  // default.
  const std::wstring keys = L"Default=" + movedPath + L"\r\nLocked=1\r\n";
  text += L"\r\n[Install" + pair.Install + L"]\r\n" + keys;
  hvtest::WriteBytes(qlApp + L"profiles.ini", hv::EncodeText(text, profiles.Encoding));
  // In installs.ini the installation's section has no "Install" prefix. A second installation is
  // added whose default is Profile0's path.
  text = L"[" + pair.Install + L"]\r\n" + keys + L"\r\n[" + pair.OtherInstall + L"]\r\nDefault=" + pair.OtherDefault +
         L"\r\n";
  hvtest::WriteBytes(qlApp + L"installs.ini", hv::EncodeText(text, installs.Encoding));
  return pair;
}

void ExpectPairReadBack(const std::wstring& qlApp, const TProfilePair& pair, const std::wstring& movedDir,
                        hv::TIniEncoding& encoding) {
  hv::TProfileList list;
  ASSERT_TRUE(hv::FindProfiles(qlApp, list, encoding));
  ASSERT_EQ(list.Count(), pair.Names.size());
  for (size_t i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list.Name(i), pair.Names[i]);
    // Profile1's path is movedPath, so its full path is expected to be movedDir. The other
    // profiles lie under qlApp, with their slashes turned into backslashes.
    EXPECT_EQ(list.Profile(i).FullPath, i == 1 ? movedDir : qlApp + hv::ReplaceChar(pair.Paths[i], L'/', L'\\'));
  }
  // The expected default is the installation's default, not Profile0, which carries Default=1.
  EXPECT_EQ(list.DefProfile, L"default-release");
}

}  // namespace qltest
