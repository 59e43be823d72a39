/*
 * Checks the language and start-up helpers through their results: how command-line arguments pick
 * a language code and move the configuration file, how %NAME% references are expanded, how
 * compiled .mo catalogues are read or refused without touching the map they fill, and how loaded
 * catalogues answer lookups per domain. The catalogue tests read fixtures under the test binary's
 * folder. The loading test changes the process-wide catalogues and default domain, setting the
 * domain back afterwards. The version tests build caption texts from version strings and from the
 * test program's own version resource.
 */
#include "base/app/LangUtils.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "base/app/InitProg.h"
#include "support/TestSupport.h"
#include "winui/Translate.h"

namespace hv {
namespace {

// Returns the process's current folder with exactly one trailing backslash, the form the relative
// /ini: cases expect their result to start with; n is the count of characters GetCurrentDirectoryW
// wrote.
std::wstring CurrentDir() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, buf);
  std::wstring d(buf, n);
  if (d.back() != L'\\') d += L'\\';
  return d;
}

TEST(LangUtilsTest, StartOptionsChooseLanguageAndMoveTheCfgFile) {
  // Set in this process so ParseStartOptions sees it when it expands %hvtestdir% below; the
  // lower-case spelling there shows the name matches in any case.
  SetEnvironmentVariableW(L"HVTESTDIR", L"E:\\t");
  const std::wstring prog = L"C:\\Prog\\", cfg = L"C:\\AppData\\Harvane6\\Harvane.cfg";
  // The expected values show the rules: the last /lang: wins, an empty one gives no code, and a
  // dash or any case works. /portable, a bare slash or -p put Harvane.cfg in the program folder.
  // /ini: alone takes only the folder of its path and keeps the name Harvane.cfg, while with
  // portable mode the given name is kept with .cfg, e.g. /portable /ini:..\x\my.ini gives
  // C:\x\my.cfg. Without portable mode a relative folder resolves against the current folder, and
  // a bare file name leaves cfg as it is.
  struct Case {
    std::vector<std::wstring> Args;
    std::wstring Lang, Cfg;
  } cases[] = {
      {{}, L"", cfg},
      {{L"profile", L"/force"}, L"", cfg},
      {{L"/lang:fr"}, L"fr", cfg},
      {{L"/lang:fr", L"/lang:de"}, L"de", cfg},
      {{L"/l:de"}, L"de", cfg},
      {{L"-LANG:de"}, L"de", cfg},
      {{L"/lang:"}, L"", cfg},
      {{L"/portable"}, L"", L"C:\\Prog\\Harvane.cfg"},
      {{L"/"}, L"", L"C:\\Prog\\Harvane.cfg"},
      {{L"-p"}, L"", L"C:\\Prog\\Harvane.cfg"},
      {{L"/ini:D:\\cfg\\"}, L"", L"D:\\cfg\\Harvane.cfg"},
      {{L"/ini:D:\\cfg\\my.ini"}, L"", L"D:\\cfg\\Harvane.cfg"},
      {{L"/portable", L"/ini:D:\\cfg\\my.ini"}, L"", L"D:\\cfg\\my.cfg"},
      {{L"/ini:D:\\cfg\\my.ini", L"/portable"}, L"", L"D:\\cfg\\my.cfg"},
      {{L"/ini:my.ini"}, L"", cfg},
      {{L"/portable", L"/ini:my.ini"}, L"", L"C:\\Prog\\my.cfg"},
      {{L"/portable", L"/ini:sub\\my.ini"}, L"", L"C:\\Prog\\sub\\my.cfg"},
      {{L"/portable", L"/ini:..\\x\\my.ini"}, L"", L"C:\\x\\my.cfg"},
      {{L"/ini:%hvtestdir%\\my.ini"}, L"", L"E:\\t\\Harvane.cfg"},
      {{L"/ini:sub\\my.ini"}, L"", CurrentDir() + L"sub\\Harvane.cfg"},
      {{L"/ini:50%\\my.ini"}, L"", CurrentDir() + L"50%\\Harvane.cfg"},
  };
  for (const auto& c : cases) {
    TStartOptions o = ParseStartOptions(c.Args, cfg, prog);
    std::wstring args;
    // The joined arguments only name the failing case in the message.
    for (const auto& a : c.Args) args += a + L" ";
    EXPECT_EQ(o.LangCode, c.Lang) << testing::PrintToString(args);
    EXPECT_EQ(o.CfgFileName, c.Cfg) << testing::PrintToString(args);
  }
}

TEST(LangUtilsTest, EnvironmentReferences) {
  SetEnvironmentVariableW(L"HVTESTDIR", L"E:\\t");
  // Passing nullptr deletes the variable, so a reference to it is expected to expand to nothing.
  SetEnvironmentVariableW(L"HVUNSET", nullptr);
  // A percent sign without a closing partner, as in 50%\my.ini, stays as written, and names match
  // in any case.
  struct Case {
    std::wstring In, Out;
  } cases[] = {
      {L"%HVTESTDIR%\\a", L"E:\\t\\a"},
      {L"%hvtestdir%\\a\\%HvTestDir%", L"E:\\t\\a\\E:\\t"},
      {L"%HVUNSET%\\a", L"\\a"},
      {L"50%\\my.ini", L"50%\\my.ini"},
      {L"%HVTESTDIR%\\50%", L"E:\\t\\50%"},
      {L"plain", L"plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandEnvironmentRefs(c.In), c.Out) << testing::PrintToString(c.In);
}

// Compiled catalogues lie in fixtures\locale beside the test binary, one folder per language code.
std::wstring TestLocale() { return hvtest::BinaryDir() + L"\\fixtures\\locale"; }

TEST(LangUtilsTest, ReadsCompiledCatalogues) {
  TCatalog cat;
  ASSERT_TRUE(ReadMoFile(TestLocale() + L"\\xx\\LC_MESSAGES\\Units.mo", cat));
  EXPECT_EQ(cat[L"Version"], L"Fassung");
  EXPECT_EQ(cat.count(L""), 0u);  // the header is no entry

  hvtest::TempDir dir;
  // A file that cannot be opened makes the reader return false.
  EXPECT_FALSE(ReadMoFile(dir / L"missing.mo", cat));
  std::string good = hvtest::ReadBytes(TestLocale() + L"\\xx\\LC_MESSAGES\\Units.mo");
  // Each damaged copy starts from the good file: its first four bytes replaced, or the file cut to
  // 40 or 10 bytes; every one must be refused and leave the given map with its single old entry.
  struct Case {
    const char* Name;
    std::string Bytes;
  } damaged[] = {{"wrong magic", "\x01\x02\x03\x04" + good.substr(4)},
                 {"truncated", good.substr(0, 40)},
                 {"too short", good.substr(0, 10)}};
  for (const auto& d : damaged) {
    hvtest::WriteBytes(dir / L"bad.mo", d.Bytes);
    TCatalog before{{L"keep", L"me"}};
    EXPECT_FALSE(ReadMoFile(dir / L"bad.mo", before)) << d.Name;
    EXPECT_EQ(before.size(), 1u) << d.Name;
  }
}

// Entries that all point into one large string: refused as damaged, at the cost of the file's size
// (read whole, 20,000 entries of 200 KB each would be 4 GB of text).
TEST(LangUtilsTest, HostileCatalogueIsRefusedQuickly) {
  // A hand-built file: a 28-byte header, 20,000 eight-byte (length, offset) pairs for the
  // originals and as many for the translations, then 200,000 bytes of 'a'. Entry i has length
  // 200,000 - i at offset strings + i, so every entry ends at the file's end and all of them
  // overlap.
  const uint32_t count = 20000, big = 200000;
  const uint32_t origins = 28, translations = origins + count * 8, strings = translations + count * 8;
  std::string mo(strings + big, 'a');
  // Stores v little-endian, lowest byte first.
  auto put = [&](uint32_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) mo[at + k] = static_cast<char>(v >> (8 * k));
  };
  // The .mo magic number, then revision 0, the entry count, the two table offsets, and a hash
  // table of size 0.
  put(0, 0x950412de);
  put(4, 0);
  put(8, count);
  put(12, origins);
  put(16, translations);
  put(20, 0);
  put(24, 0);
  for (uint32_t i = 0; i < count; ++i) {
    put(origins + i * 8, big - i);  // a different suffix each: every key would be new
    put(origins + i * 8 + 4, strings + i);
    put(translations + i * 8, big - i);
    put(translations + i * 8 + 4, strings + i);
  }
  hvtest::TempDir dir;
  ASSERT_TRUE(hvtest::WriteBytes(dir / L"hostile.mo", mo));
  TCatalog cat{{L"keep", L"me"}};
  EXPECT_FALSE(ReadMoFile(dir / L"hostile.mo", cat));
  EXPECT_EQ(cat.size(), 1u);
}

TEST(LangUtilsTest, LoadsTheLanguageOrItsFirstPart) {
  // The language code xx-YY is expected to load the catalogues of xx, its part before the dash,
  // which CurrentLanguage then reports.
  AddDomainForResourceString(L"Units");
  ASSERT_TRUE(LoadLanguageCatalogs(TestLocale(), L"xx-YY"));
  EXPECT_EQ(CurrentLanguage(), L"xx");
  EXPECT_EQ(_(L"Version"), L"Fassung");
  EXPECT_EQ(_(L"Not translated"), L"Not translated");
  // DGetText looks in one domain only: &Close is translated in winui but comes back unchanged from
  // Units.
  EXPECT_EQ(DGetText(L"winui", L"&Close"), L"&Zumachen");
  EXPECT_EQ(DGetText(L"Units", L"&Close"), L"&Close");
  // Domains are named after files, whose names ignore case (a program started as "hvstarter.exe").
  EXPECT_EQ(DGetText(L"WinUI", L"&Close"), L"&Zumachen");
  // The default domain is process-wide, so it is saved and set back for the tests that follow.
  const std::wstring domain = DefaultTextDomain();
  SetDefaultTextDomain(L"WINUI");
  EXPECT_EQ(_(L"&Close"), L"&Zumachen");
  SetDefaultTextDomain(domain);

  // A failed load is expected to drop the earlier catalogues too, so _ returns the untranslated
  // text.
  EXPECT_FALSE(LoadLanguageCatalogs(TestLocale(), L"zz"));
  EXPECT_EQ(_(L"Version"), L"Version");
}

TEST(InitProgTest, VersionTexts) {
  struct Case {
    std::wstring Version;
    int Parts;
    std::wstring Text;
  } cases[] = {{L"6.3.12.0", 3, L"Version 6.3.12"}, {L"1.2", 3, L"Version 1.2"}, {L"1.2.3.4", 2, L"Version 1.2"},
               {L"1.2.3", 0, L"Version 1"},         {L"1.2.3", 3, L"Version 1.2.3"}, {L"7", 1, L"Version 7"}};
  for (const auto& c : cases) EXPECT_EQ(MakeVersionText(c.Version, c.Parts), c.Text) << c.Parts;
}

TEST(InitProgTest, CaptionFromTheProgramsVersionResource) {
  // The expected caption ignores the fallback text and suffix: it comes from the version resource
  // of the running program, named hvtests with version 6.3.2.
  TVersionCaption v = InitVersionInfo(L"Fallback", L" - Vers. 9.9", L"notice", 3);
  EXPECT_EQ(v.Caption, L"hvtests (Version 6.3.2)");
  EXPECT_EQ(ProgramVersionInfo().Comments, L"Version 6.3.2");
  EXPECT_FALSE(v.BuildDate.empty());
  EXPECT_EQ(ProgramName(), L"base_tests");
  // The program folder ends with a backslash so a file name can be appended directly.
  EXPECT_EQ(ProgramDir().back(), L'\\');
}

}  // namespace
}  // namespace hv
