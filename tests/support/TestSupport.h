#pragma once
// Small fixtures shared by the test executables.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct HKEY__;
struct HWND__;

namespace hvtest {

// The source tree as a Windows path (Wine maps "/" to Z:), from HV_SOURCE_DIR set by CTest.
std::wstring SourceDir();
// tests/fixtures inside the source tree.
std::wstring FixtureDir();
// The build folder as a Windows path, from HV_BINARY_DIR.
std::wstring BinaryDir();

// build/screenshots, made when missing.
std::wstring ScreenshotDir();
// What the window shows, as ScreenshotDir()\name.png; false when it could not be saved.
bool SaveScreenshot(HWND__* wnd, std::wstring_view name);

// hv_test_child.exe of the build: exits with the code given as its first argument.
std::wstring TestChildExe();

// A fresh folder below the temporary folder, removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::wstring& Path() const { return FPath; }
  // Path of a name inside the folder.
  std::wstring operator/(const std::wstring& name) const { return FPath + L"\\" + name; }

 private:
  std::wstring FPath;
};

// Writes bytes to a file (creating or replacing it); returns false on failure.
bool WriteBytes(const std::wstring& path, const std::string& bytes);
// Reads a whole file; an unreadable file gives an empty string.
std::string ReadBytes(const std::wstring& path);
// The bytes of text in UTF-16LE with byte-order mark, as the suite's INI files are.
std::string Utf16LE(std::wstring_view text);

// IniPath of the suite's registry key pointed at a test folder while the object lives.
class TSettingsKey {
 public:
  explicit TSettingsKey(const std::wstring& dir);
  ~TSettingsKey();
  TSettingsKey(const TSettingsKey&) = delete;
  TSettingsKey& operator=(const TSettingsKey&) = delete;

 private:
  HKEY__* FKey = nullptr;
  std::wstring FOld;
  bool FHadOld = false;
};

// An error that reaches Application().HandleException() during a test fails that test with its
// text, on whatever thread it is reported and whatever handler the test set (FailOnReportedErrors,
// called by the test programs' main).
void FailOnReportedErrors();

// Errors a test provokes on purpose: while the object lives they are collected instead, and the
// test checks Texts(). A text the test never read fails it when the object dies.
class TExpectedErrors {
 public:
  TExpectedErrors();
  ~TExpectedErrors();
  TExpectedErrors(const TExpectedErrors&) = delete;
  TExpectedErrors& operator=(const TExpectedErrors&) = delete;
  // The texts reported so far, oldest first.
  std::vector<std::wstring> Texts();

 private:
  friend void FailOnReportedErrors();
  TExpectedErrors* FOuter = nullptr;
  std::vector<std::wstring> FTexts;
  size_t FRead = 0;
};

}  // namespace hvtest
