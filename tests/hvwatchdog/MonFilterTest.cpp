/*
 * Tests AdmitsFile, which decides from a TMonFilter whether a path relative to the watched
 * directory is admitted. The type list with IncludeExts, the file-name filter, and the folder
 * filter or folder list with IncludeSubDirs each decide in turn. IncludeSubDirs chooses whether a
 * matched folder is kept or excluded.
 */
#include "hvwatchdog/MonFilter.h"

#include <gtest/gtest.h>

namespace {

using namespace hv;

// On a long run of 'a' ending in '!', this pattern makes the filter give up: GaveUp turns true and
// the name is admitted in either mode.
TEST(AdmitsFile, AFilterThatGivesUpAdmits) {
  const std::wstring runaway = std::wstring(40, L'a') + L"!";
  for (bool includeSubDirs : {false, true}) {
    TMonFilter f;
    f.IncludeSubDirs = includeSubDirs;
    f.SubDirFilter.SetRegular(true);
    f.SubDirFilter.SetMode(TFilterMode::fmInclude);
    f.SubDirFilter.SetFilter(L"(a+)+$");
    EXPECT_TRUE(AdmitsFile(f, runaway + L"\\x.dat")) << includeSubDirs;
    EXPECT_TRUE(f.SubDirFilter.GaveUp());
    // The other folders are still decided.
    EXPECT_EQ(AdmitsFile(f, L"aa!x\\x.dat"), !includeSubDirs) << includeSubDirs;
  }
  for (TFilterMode mode : {TFilterMode::fmInclude, TFilterMode::fmExclude}) {
    TMonFilter f;
    f.FileFilter.SetRegular(true);
    f.FileFilter.SetMode(mode);
    f.FileFilter.SetFilter(L"(a+)+$");
    EXPECT_TRUE(AdmitsFile(f, L"sub\\" + runaway));
    EXPECT_TRUE(f.FileFilter.GaveUp());
    // "aa!x" does not end in a run of 'a', so the filter decides it normally: refused in include
    // mode, admitted in exclude mode.
    EXPECT_EQ(AdmitsFile(f, L"sub\\aa!x"), mode == TFilterMode::fmExclude);
    // The type list still decides.
    f.ExtList.Add(L"tmp");
    // IncludeExts keeps its default here, so a listed type is refused even after the filter gave
    // up on an earlier name.
    EXPECT_FALSE(AdmitsFile(f, L"x.tmp"));
  }
}

TEST(AdmitsFile, TypesFiltersAndFolders) {
  TMonFilter f;
  f.IncludeExts = false;
  f.ExtList.SetCommaText(L"tmp,bak");
  EXPECT_TRUE(AdmitsFile(f, L"a.txt"));
  // Types match regardless of case: "TMP" is caught by "tmp".
  EXPECT_FALSE(AdmitsFile(f, L"sub\\a.TMP"));
  f.IncludeExts = true;
  EXPECT_FALSE(AdmitsFile(f, L"a.txt"));
  EXPECT_TRUE(AdmitsFile(f, L"a.bak"));
  f.ExtList.Clear();
  f.IncludeExts = false;

  f.SubDirFilter.SetMode(TFilterMode::fmInclude);
  f.SubDirFilter.SetFilter(L"cache*");
  f.IncludeSubDirs = false;
  // "cache*" matches "Cache" and "cache2" regardless of case and at any depth. With IncludeSubDirs
  // false a matched folder is excluded. With it true only files inside a matched folder pass, so a
  // root file is refused.
  EXPECT_FALSE(AdmitsFile(f, L"Cache\\x.dat"));
  EXPECT_FALSE(AdmitsFile(f, L"data\\cache2\\x.dat"));
  EXPECT_TRUE(AdmitsFile(f, L"data\\x.dat"));
  EXPECT_TRUE(AdmitsFile(f, L"x.dat"));
  f.IncludeSubDirs = true;
  EXPECT_TRUE(AdmitsFile(f, L"Cache\\x.dat"));
  EXPECT_FALSE(AdmitsFile(f, L"data\\x.dat"));
  EXPECT_FALSE(AdmitsFile(f, L"x.dat"));
  f.SubDirFilter.SetMode(TFilterMode::fmOff);

  // The listed "docs\" matches "Docs" regardless of case, and with IncludeSubDirs true it also
  // covers its deeper folders.
  f.SubDirList.Add(L"docs\\");
  f.IncludeSubDirs = false;
  EXPECT_FALSE(AdmitsFile(f, L"Docs\\a.txt"));
  EXPECT_TRUE(AdmitsFile(f, L"other\\a.txt"));
  f.IncludeSubDirs = true;
  EXPECT_TRUE(AdmitsFile(f, L"docs\\deep\\a.txt"));
  EXPECT_FALSE(AdmitsFile(f, L"a.txt"));
}

}  // namespace
