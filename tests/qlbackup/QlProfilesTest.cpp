// Thunderbird's profiles.ini in its variants: the list, the default, the rewrite of one section.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "QlTestSupport.h"
#include "base/settings/IniFileUtils.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "qlbackup/QlProfiles.h"
#include "support/TestSupport.h"

using namespace hv;

namespace {

// One fixture Thunderbird folder: the profile names as FindProfiles should list them, the one that
// must come out as default, and the encoding it must detect.
struct TVariant {
  const wchar_t* Name;
  std::vector<std::wstring> Profiles;  // in list order
  std::wstring Default;
  TIniEncoding Encoding;
};

// For each fixture, the names come back in list order, the detected encoding matches, the default
// is shown as "Default user", and exactly one profile carries the Default flag.
TEST(QlProfilesTest, EveryVariantGivesItsProfilesAndDefault) {
  const TVariant variants[] = {
      {L"utf8-bom", {L"default-release", L"J\u00fcrgen"}, L"J\u00fcrgen", TIniEncoding::ieUtf8},
      {L"utf8-nobom", {L"default", L"Zo\u00eb"}, L"Zo\u00eb", TIniEncoding::ieUtf8NoBom},
      {L"ansi", {L"M\u00fcller", L"default-release"}, L"default-release", TIniEncoding::ieAnsi},
      {L"gaps", {L"work", L"home"}, L"home", TIniEncoding::ieAnsi},
      {L"duplicates", {L"alpha", L"beta"}, L"alpha", TIniEncoding::ieAnsi},
      {L"absolute", {L"john.doe", L"default"}, L"default", TIniEncoding::ieAnsi},
      {L"single", {L"default-release"}, L"default-release", TIniEncoding::ieAnsi},
  };
  // The lambda is called at once so that a failed ASSERT_ returns only from it, ending this
  // variant while the loop goes on with the next.
  for (const auto& v : variants) [&] {
    // Names the variant in every failure message from this pass.
    SCOPED_TRACE(testing::PrintToString(std::wstring(v.Name)));
    hvtest::TempDir tmp;
    const std::wstring qlApp = qltest::CopyThunderbird(v.Name, tmp / L"Thunderbird");
    TProfileList list;
    TIniEncoding enc{};
    ASSERT_TRUE(FindProfiles(qlApp, list, enc));
    EXPECT_EQ(enc, v.Encoding);
    ASSERT_EQ(list.Count(), v.Profiles.size());
    for (size_t i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Name(i), v.Profiles[i]);
    EXPECT_EQ(list.DefProfile, v.Default);
    EXPECT_EQ(list.GetProfileName(v.Default), L"Default user");
    EXPECT_EQ(list.Profile(list.IndexOf(v.Default)).ProfileName, L"Default user");  // as the picker lists it
    size_t defaults = 0;
    for (size_t i = 0; i < list.Count(); ++i) defaults += list.Profile(i).Default;
    EXPECT_EQ(defaults, 1u);
  }();
}

// In the "absolute" fixture, lookups ignore case ("DEFAULT"); a folder inside Thunderbird's folder
// is shown as "<Thunderbird>/..." with forward slashes, a folder elsewhere as its full path, and
// GetFullPath gives the backslashed full path without a trailing separator.
TEST(QlProfilesTest, ShownPathsAndFolders) {
  hvtest::TempDir tmp;
  const std::wstring qlApp = qltest::CopyThunderbird(L"absolute", tmp / L"Thunderbird");
  TProfileList list;
  TIniEncoding enc{};
  ASSERT_TRUE(FindProfiles(qlApp, list, enc));
  EXPECT_EQ(list.GetPathName(L"DEFAULT"), L"<Thunderbird>/Profiles/k3.default");
  EXPECT_EQ(list.GetFullPath(L"default"), qlApp + L"Profiles\\k3.default");
  EXPECT_EQ(list.GetPathName(L"john.doe"), tmp.Path() + L"\\Thunderbird\\Elsewhere\\john");
  // A profile whose folder is missing counts as not in the list.
  EXPECT_TRUE(list.NotInList(L"gone"));  // its folder is missing
  // An unknown name is shown as itself, with an empty path.
  EXPECT_EQ(list.GetProfileName(L"nosuch"), L"nosuch");
  EXPECT_EQ(list.GetPathName(L"nosuch"), L"");
}

// Without profiles.ini, FindProfiles returns false and does not clear the list it was given.
TEST(QlProfilesTest, NoProfilesIniLeavesTheListAlone) {
  hvtest::TempDir tmp;
  TProfileList list;
  list.AddProfile(L"kept", L"x", L"C:\\x", true, false);
  TIniEncoding enc{};
  EXPECT_FALSE(FindProfiles(tmp.Path() + L"\\", list, enc));
  EXPECT_EQ(list.Count(), 1u);
}

TEST(QlProfilesTest, InstallsIniOverridesTheDefaultFlag) {
  hvtest::TempDir tmp;
  const std::wstring qlApp = qltest::CopyThunderbird(L"utf8-bom", tmp / L"Thunderbird");
  DeleteFileW((qlApp + L"installs.ini").c_str());
  TProfileList list;
  TIniEncoding enc{};
  ASSERT_TRUE(FindProfiles(qlApp, list, enc));
  EXPECT_EQ(list.DefProfile, L"default-release");  // "Default=1" when installs.ini is gone
}

// The section a profile came from is rewritten, whatever its place in the list, in the file's encoding.
TEST(QlProfilesTest, UpdateWritesTheProfilesOwnSectionInItsEncoding) {
  struct Case {
    const wchar_t* Variant;
    const wchar_t* Profile;
    const char* Section;
    std::string Bom, NewPath;
  } cases[] = {{L"gaps", L"home", "[Profile2]", "", "Path=Profiles/neu.\xC3\xA4\xC3\xB6"},
               {L"utf8-nobom", L"Zo\u00eb", "[Profile1]", "", "Path=Profiles/neu.\xC3\xA4\xC3\xB6"},
               {L"utf8-bom", L"J\u00fcrgen", "[Profile1]", "\xEF\xBB\xBF", "Path=Profiles/neu.\xC3\xA4\xC3\xB6"},
               {L"ansi", L"default-release", "[Profile1]", "", "Path=Profiles/neu.\xE4\xF6"}};
  for (const auto& c : cases) [&] {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.Variant)));
    hvtest::TempDir tmp;
    const std::wstring qlApp = qltest::CopyThunderbird(c.Variant, tmp / L"Thunderbird");
    TProfileList list;
    TIniEncoding enc{};
    ASSERT_TRUE(FindProfiles(qlApp, list, enc));
    const std::string before = hvtest::ReadBytes(qlApp + L"profiles.ini");
    const std::wstring newDir = qlApp + L"Profiles\\neu.\u00e4\u00f6";
    CreateDirectoryW(newDir.c_str(), nullptr);
    UpdateProfilesIni(qlApp, enc, list, c.Profile, newDir);

    const std::string after = hvtest::ReadBytes(qlApp + L"profiles.ini");
    EXPECT_EQ(after.substr(0, c.Bom.size()), c.Bom);
    EXPECT_NE(after.find(c.NewPath), std::string::npos) << after;
    // The new Path line must come after the profile's own header and before the next "[", so it
    // lands inside that section and in no other.
    const size_t section = after.find(c.Section);
    ASSERT_NE(section, std::string::npos);
    EXPECT_LT(section, after.find("Path=Profiles/neu."));
    const size_t next = after.find("[", section + 1);
    EXPECT_TRUE(next == std::string::npos || next > after.find("Path=Profiles/neu."));
    // Thunderbird's reading of the file finds the new folder again.
    TProfileList again;
    ASSERT_TRUE(FindProfiles(qlApp, again, enc));
    EXPECT_EQ(again.GetFullPath(c.Profile), newDir);
    EXPECT_EQ(again.Count(), list.Count());
    // Profile10 and the other sections stay as they were.
    if (std::wstring(c.Variant) == L"gaps") {
      EXPECT_NE(after.find("[Profile10]\r\nName=ignored"), std::string::npos);
    }
    EXPECT_NE(before, after);
  }();
}

// A folder outside Thunderbird's folder is stored as a full path with IsRelative=0, without the
// trailing backslash that was passed in; Default and the General section stay, and the in-memory
// list takes the new path as well.
TEST(QlProfilesTest, AFolderOutsideThunderbirdIsWrittenAbsolute) {
  hvtest::TempDir tmp;
  const std::wstring qlApp = qltest::CopyThunderbird(L"single", tmp / L"Thunderbird");
  TProfileList list;
  TIniEncoding enc{};
  ASSERT_TRUE(FindProfiles(qlApp, list, enc));
  const std::wstring outside = tmp / L"Restored";
  CreateDirectoryW(outside.c_str(), nullptr);
  UpdateProfilesIni(qlApp, enc, list, L"default-release", outside + L"\\");
  TMemIniFile ini(qlApp + L"profiles.ini");
  EXPECT_EQ(ini.ReadString(L"Profile0", L"Path", L""), outside);
  EXPECT_EQ(ini.ReadString(L"Profile0", L"IsRelative", L""), L"0");
  EXPECT_EQ(ini.ReadString(L"Profile0", L"Default", L""), L"1");
  EXPECT_EQ(ini.ReadString(L"General", L"Version", L""), L"2");
  EXPECT_EQ(list.GetPathName(L"default-release"), outside);
}

// A profiles.ini as Thunderbird leaves it; other is text of sections QlBackup never reads.
std::string ThunderbirdIni(const std::string& br, const std::string& name1, const std::string& other,
                           const std::string& path0) {
  return "; written by Thunderbird" + br + "[General]" + br + "StartWithLastProfile=1" + br + "Version=2" + br + br +
         "[Profile1]" + br + "Name=" + name1 + br + "IsRelative=1" + br + "Path=Profiles/b2.other" + br + br +
         "[Profile0]" + br + "Path=" + path0 + br + "  IsRelative = 1" + br + "Name=default-release" + br +
         "StoreID=0" + br + br + "[BackgroundTasksProfiles]" + br + "MozillaBackgroundTask-x=" + other + br + br +
         "[Profile10]" + br + "Name=" + other + br + "Path=Profiles/z";
}

// A move changes the bytes of the profile's path and nothing else: line breaks, comments, blank
// lines, key order, the byte-order mark or its absence, and text in other sections and keys stay,
// the new path in the file's encoding.
TEST(QlProfilesTest, UpdateKeepsEveryOtherByte) {
  // The cases vary the line break ("\n", "\r\n", "\r") and the byte-order mark; in the third, the
  // names are valid UTF-8 while Other holds a lone byte that is not, and the path is still
  // expected in UTF-8; in the ANSI case a lone byte in a name makes the new path take ANSI bytes.
  const std::string utf8Path = "Profiles/neu.\xC3\xA4\xC3\xB6";
  struct Case {
    const char* What;
    std::string Bom, Br, Name1, Other, NewPath;
  } cases[] = {
      {"UTF-8, non-ASCII only outside the profiles", "", "\n", "other", "J\xC3\xBCrgen", utf8Path},
      {"UTF-8 with byte-order mark", "\xEF\xBB\xBF", "\r\n", "other", "J\xC3\xBCrgen", utf8Path},
      {"UTF-8 names, a byte that is no UTF-8 elsewhere", "", "\r\n", "Zo\xC3\xAB", "J\xFCrgen \xC3\xBC", utf8Path},
      {"ASCII", "", "\r", "other", "Juergen", utf8Path},
      {"ANSI", "", "\r\n", "M\xFCller", "J\xFCrgen", "Profiles/neu.\xE4\xF6"},
  };
  for (const auto& c : cases) [&] {
    SCOPED_TRACE(c.What);
    hvtest::TempDir tmp;
    const std::wstring qlApp = tmp / L"Thunderbird\\";
    // Both profile folders and the target must exist, since a profile whose folder is missing is
    // treated as not in the list.
    for (const wchar_t* dir : {L"Thunderbird", L"Thunderbird\\Profiles", L"Thunderbird\\Profiles\\a1.default",
                               L"Thunderbird\\Profiles\\b2.other", L"Thunderbird\\Profiles\\neu.\u00e4\u00f6"})
      CreateDirectoryW((tmp / dir).c_str(), nullptr);
    ASSERT_TRUE(hvtest::WriteBytes(qlApp + L"profiles.ini",
                                   c.Bom + ThunderbirdIni(c.Br, c.Name1, c.Other, "Profiles/a1.default")));
    TProfileList list;
    TIniEncoding enc{};
    ASSERT_TRUE(FindProfiles(qlApp, list, enc));
    ASSERT_EQ(list.Count(), 2u);
    // The trailing backslash passed here must not reach the file; the path is written relative
    // with forward slashes.
    UpdateProfilesIni(qlApp, enc, list, L"default-release", qlApp + L"Profiles\\neu.\u00e4\u00f6\\");
    EXPECT_EQ(hvtest::ReadBytes(qlApp + L"profiles.ini"), c.Bom + ThunderbirdIni(c.Br, c.Name1, c.Other, c.NewPath));
    EXPECT_EQ(list.GetPathName(L"default-release"), L"<Thunderbird>/Profiles/neu.\u00e4\u00f6");
    TProfileList again;
    ASSERT_TRUE(FindProfiles(qlApp, again, enc));
    EXPECT_EQ(again.GetFullPath(L"default-release"), qlApp + L"Profiles\\neu.\u00e4\u00f6");
  }();
}

// A folder whose name the ANSI code page cannot hold turns an ANSI file into UTF-8 (as Thunderbird
// reads it) rather than into question marks.
TEST(QlProfilesTest, AnsiFileTakesANameOutsideItsCodePageAsUtf8) {
  hvtest::TempDir tmp;
  const std::wstring qlApp = tmp / L"Thunderbird\\", newDir = tmp / L"\u03a9mega";
  for (const wchar_t* dir : {L"Thunderbird", L"Thunderbird\\Profiles", L"Thunderbird\\Profiles\\a1.default",
                             L"Thunderbird\\Profiles\\b2.other", L"\u03a9mega"})
    CreateDirectoryW((tmp / dir).c_str(), nullptr);
  ASSERT_TRUE(hvtest::WriteBytes(qlApp + L"profiles.ini", ThunderbirdIni("\r\n", "M\xFCller", "x", "Profiles/a1.default")));
  TProfileList list;
  TIniEncoding enc{};
  ASSERT_TRUE(FindProfiles(qlApp, list, enc));
  ASSERT_EQ(enc, TIniEncoding::ieAnsi);
  UpdateProfilesIni(qlApp, enc, list, L"default-release", newDir);
  std::string expected = ThunderbirdIni("\r\n", "M\xC3\xBCller", "x", WideToUtf8(newDir));
  // 16 is the length of "  IsRelative = 1"; only Profile0 has that spacing, so only its value
  // changes.
  expected.replace(expected.find("  IsRelative = 1"), 16, "  IsRelative = 0");
  EXPECT_EQ(hvtest::ReadBytes(qlApp + L"profiles.ini"), expected);
  TProfileList again;
  ASSERT_TRUE(FindProfiles(qlApp, again, enc));
  EXPECT_EQ(again.GetFullPath(L"default-release"), newDir);
  // The other profile's non-ASCII name still reads correctly from the converted file.
  EXPECT_TRUE(again.IsInList(L"M\u00fcller"));
}

// Thunderbird starts the profile an installation names as its "Default" (in profiles.ini and in
// installs.ini): where that named the moved profile, in whatever form Thunderbird accepts, it
// follows the profile; a "Default" naming another profile stays.
TEST(QlProfilesTest, InstallationDefaultsFollowTheProfile) {
  hvtest::TempDir tmp;
  const std::wstring qlApp = tmp / L"Thunderbird\\", outside = tmp / L"Elsewhere\\Mail";
  // root is the ANSI form of Thunderbird's folder with its trailing backslash; slashed is the same
  // path with forward slashes, to test full paths written either way.
  const std::string root = WideToAnsi(qlApp);
  std::string slashed = root;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const auto files = [](const std::string& moved) {
    const std::string installs = "Default=" + moved + "\r\nLocked=1\r\n\r\n[BBBB]\r\nDefault=Profiles/a1.default2\r\n";
    return std::pair{"[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/a1.default\r\n\r\n"
                     "[Profile1]\r\nName=other\r\nIsRelative=1\r\nPath=Profiles/a1.default2\r\nDefault=1\r\n\r\n"
                     "[InstallAAAA]\r\n" + installs + "\r\n[InstallCCCC]\r\nDefault=" + moved + "\r\n",
                     "[AAAA]\r\n" + installs};
  };
  struct Case {
    std::string Default;
    bool Follows;
  } cases[] = {{"Profiles/a1.default", true},
               {"profiles\\A1.DEFAULT\\", true},
               {root + "Profiles\\a1.default", true},
               {slashed + "profiles/a1.Default/", true},
               {"Profiles/a1.default2", false},
               {"", false}};
  // Inside Thunderbird's folder the new path is written as "Profiles/neu" with IsRelative=1,
  // outside as the full ANSI path with IsRelative=0.
  for (const bool inside : {true, false}) {
    for (const auto& c : cases) [&] {
      SCOPED_TRACE(c.Default + (inside ? " inside" : " outside"));
      // The same temporary folder serves every case; each pass writes both ini files anew.
      for (const wchar_t* dir : {L"Thunderbird", L"Thunderbird\\Profiles", L"Thunderbird\\Profiles\\a1.default",
                                 L"Thunderbird\\Profiles\\a1.default2", L"Thunderbird\\Profiles\\neu", L"Elsewhere",
                                 L"Elsewhere\\Mail"})
        CreateDirectoryW((tmp / dir).c_str(), nullptr);
      const auto [profiles, installs] = files(c.Default);
      ASSERT_TRUE(hvtest::WriteBytes(qlApp + L"profiles.ini", profiles));
      ASSERT_TRUE(hvtest::WriteBytes(qlApp + L"installs.ini", installs));
      TProfileList list;
      TIniEncoding enc{};
      ASSERT_TRUE(FindProfiles(qlApp, list, enc));
      const std::wstring newDir = inside ? qlApp + L"Profiles\\neu" : outside;
      UpdateProfilesIni(qlApp, enc, list, L"default-release", newDir);

      const std::string newPath = inside ? "Profiles/neu" : WideToAnsi(outside);
      // When the default follows, every Default that named the moved profile changes, in both
      // files, while [BBBB] stays.
      auto [expected, expectedInstalls] = files(c.Follows ? newPath : c.Default);
      // 12 and 24 are the lengths of "IsRelative=1" and "Path=Profiles/a1.default"; the first
      // match of each belongs to Profile0, which comes first in this file.
      expected.replace(expected.find("IsRelative=1"), 12, inside ? "IsRelative=1" : "IsRelative=0");
      expected.replace(expected.find("Path=Profiles/a1.default"), 24, "Path=" + newPath);
      EXPECT_EQ(hvtest::ReadBytes(qlApp + L"profiles.ini"), expected);
      EXPECT_EQ(hvtest::ReadBytes(qlApp + L"installs.ini"), expectedInstalls);
      TProfileList again;
      ASSERT_TRUE(FindProfiles(qlApp, again, enc));
      // When the default did not follow, the Default=1 entry of the other profile decides.
      EXPECT_EQ(again.DefProfile, c.Follows ? L"default-release" : L"other");
    }();
  }
}

// Whatever the two files' encodings and the letters of the new folder, the list read back after a
// move has every profile with its name and folder, and the installation's default follows the moved
// profile: both files stay readable in the one encoding the list is read in, and each section of
// installs.ini is found by its name as read (and not added twice).
TEST(QlProfilesTest, AMovedProfileIsFoundWhateverTheEncodings) {
  // Targets: a plain name, a Latin letter outside ASCII, a name in Cyrillic letters, and a full
  // path outside Thunderbird's folder.
  hvtest::TempDir tmp;
  const std::wstring folders[] = {L"Profiles\\neu", L"Profiles\\J\u00fcrgen",
                                  L"Profiles\\\u041f\u0430\u043f\u043a\u0430", tmp / L"Ablage J\u00fcrgen"};
  // Each combination gets its own Tb<n> folder, so runs do not see one another's files.
  int run = 0;
  for (const auto& profilesKind : qltest::kTextKinds)
    for (const auto& installsKind : qltest::kTextKinds)
      for (const auto& folder : folders) [&] {
        SCOPED_TRACE(std::string("profiles.ini ") + profilesKind.Name + ", installs.ini " + installsKind.Name + ", " +
                     WideToUtf8(folder));
        const std::wstring qlApp = tmp / (L"Tb" + std::to_wstring(run++) + L"\\");
        CreateDirectoryW(qlApp.c_str(), nullptr);
        const auto pair = qltest::WriteProfilePair(qlApp, L"Profiles/a1.default-release", profilesKind, installsKind);
        TProfileList list;
        TIniEncoding enc{};
        ASSERT_TRUE(FindProfiles(qlApp, list, enc));
        ASSERT_EQ(list.Count(), 3u);

        const std::wstring newDir = IsAbsolutePath(folder) ? folder : qlApp + folder;
        CreateDirectoryW(newDir.c_str(), nullptr);
        // The new folder is passed with a trailing backslash; GetFullPath must return it without
        // one.
        UpdateProfilesIni(qlApp, enc, list, L"default-release", newDir + L"\\");
        EXPECT_EQ(list.GetFullPath(L"default-release"), newDir);

        qltest::ExpectPairReadBack(qlApp, pair, newDir, enc);

        // The installation's default names the new folder in both files as the list is read; installs.ini,
        // read by itself, keeps its sections and the other installation's default.
        const TIniEncoding noBom = enc == TIniEncoding::ieAnsi ? TIniEncoding::ieAnsi : TIniEncoding::ieUtf8NoBom;
        const TMemIniFile profilesAsRead(qlApp + L"profiles.ini", noBom);
        const TMemIniFile installsAsRead(qlApp + L"installs.ini", noBom);
        for (const std::wstring& d : {profilesAsRead.ReadString(L"Install" + pair.Install, L"Default", L""),
                                      installsAsRead.ReadString(pair.Install, L"Default", L"")}) {
          // A Default may be relative with forward slashes; after turning the slashes into
          // backslashes, a relative value is resolved against Thunderbird's folder and must give
          // the new folder.
          const std::wstring v = ReplaceChar(d, L'/', L'\\');
          EXPECT_EQ(IsAbsolutePath(v) ? v : qlApp + v, newDir);
        }
        // installs.ini, read alone in the encoding its bytes show, must hold exactly the two
        // installation sections in order, with no section added twice, and the other
        // installation's Default unchanged.
        const bool utf8 = IsValidUtf8(hvtest::ReadBytes(qlApp + L"installs.ini"));
        const TMemIniFile installs(qlApp + L"installs.ini", utf8 ? TIniEncoding::ieUtf8NoBom : TIniEncoding::ieAnsi);
        EXPECT_EQ(installs.ReadSections(), (std::vector<std::wstring>{pair.Install, pair.OtherInstall}));
        EXPECT_EQ(installs.ReadString(pair.OtherInstall, L"Default", L""), pair.OtherDefault);
        for (const auto& [file, kind] :
             {std::pair{L"profiles.ini", profilesKind}, std::pair{L"installs.ini", installsKind}}) {
          // A file that started as UTF-8 with a byte-order mark keeps the mark.
          if (kind.Encoding == TIniEncoding::ieUtf8) {
            EXPECT_EQ(hvtest::ReadBytes(qlApp + file).substr(0, 3), "\xEF\xBB\xBF");
          }
        }
      }();
}

// An ANSI profiles.ini beside the installs.ini that earlier versions wrote in UTF-8 after a move into
// a folder with ANSI letters: the profiles are still read in ANSI, the default from installs.ini in
// UTF-8.
TEST(QlProfilesTest, AnInstallsIniLeftInUtf8BesideAnAnsiOneIsRead) {
  const std::wstring moved = L"Profiles/J\u00fcrgen";
  for (const auto& installsKind : {qltest::kTextKinds[3], qltest::kTextKinds[2]}) [&] {
    SCOPED_TRACE(installsKind.Name);
    hvtest::TempDir tmp;
    const std::wstring qlApp = tmp.Path() + L"\\";
    const auto pair = qltest::WriteProfilePair(qlApp, moved, qltest::kTextKinds[0], installsKind);
    const std::wstring keys = L"Default=" + moved + L"\r\nLocked=1\r\n";
    ASSERT_TRUE(hvtest::WriteBytes(qlApp + L"installs.ini", WideToUtf8(L"[" + pair.Install + L"]\r\n" + keys)));
    TIniEncoding enc{};
    qltest::ExpectPairReadBack(qlApp, pair, qlApp + L"Profiles\\J\u00fcrgen", enc);
    EXPECT_EQ(enc, TIniEncoding::ieAnsi);
  }();
}

}  // namespace
