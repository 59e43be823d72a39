/*
 * Reads the build's paths from the environment, files screenshots by look, makes temporary
 * folders, reads and writes raw file bytes, points a registry setting at a test folder and routes
 * errors the application reports. FailOnReportedErrors installs one hook that fails the running
 * test, or hands the text to the innermost living TExpectedErrors instead. Those objects form a
 * stack through FOuter under a single mutex, so they need to die in the reverse order of their
 * making.
 */
#include "support/TestSupport.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <cwctype>

#include <gtest/gtest.h>

#include "winui/Styles.h"
#include "winui/TestHooks.h"
#include "winui/Unicode.h"

namespace hvtest {
namespace {

// Empty when the variable is unset or longer than the buffer; otherwise slashes become backslashes
// and a path from the root gains the drive Z:, so "/home/a/src" becomes "Z:\home\a\src".
std::wstring EnvUnixPathAsWindows(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, static_cast<DWORD>(std::size(buf)));
  if (n == 0 || n >= std::size(buf)) return L"";
  std::wstring p(buf, n);
  for (auto& c : p)
    if (c == L'/') c = L'\\';
  if (!p.empty() && p[0] == L'\\') p = L"Z:" + p;
  return p;
}

}  // namespace

std::wstring SourceDir() { return EnvUnixPathAsWindows(L"HV_SOURCE_DIR"); }
std::wstring FixtureDir() { return SourceDir() + L"\\tests\\fixtures"; }
std::wstring BinaryDir() { return EnvUnixPathAsWindows(L"HV_BINARY_DIR"); }
std::wstring ScreenshotDir() {
  const std::wstring dir = BinaryDir() + L"\\screenshots";
  // The result of making the folder is not checked, so an existing folder does no harm.
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}
// The runs in another look (HV_TEST_LOOK "de QlBackup 192 dark") keep their screenshots in a folder of
// that look ("de_192_dark"); in the dark scheme the light one is saved beside each ("name-light").
bool SaveScreenshot(HWND wnd, std::wstring_view name) {
  wchar_t buf[256] = L"";
  const DWORD n = GetEnvironmentVariableW(L"HV_TEST_LOOK", buf, static_cast<DWORD>(std::size(buf)));
  // Without HV_TEST_LOOK, or with one too long for the buffer, the screenshot goes straight into
  // ScreenshotDir().
  if (n == 0 || n >= std::size(buf)) return hv::SaveWindowAsPng(wnd, ScreenshotDir() + L"\\" + std::wstring(name) + L".png");
  std::wstring look;
  bool dark = false;
  std::wistringstream words(buf);
  // The first word is always kept; of the later ones only those starting with a digit, and "dark",
  // are joined to it with underscores.
  for (std::wstring w; words >> w;) {
    // The program's text domain names no look.
    if (!look.empty() && !std::iswdigit(w[0]) && w != L"dark") continue;
    dark = dark || w == L"dark";
    look += (look.empty() ? L"" : L"_") + w;
  }
  const std::wstring dir = ScreenshotDir() + L"\\" + look;
  CreateDirectoryW(dir.c_str(), nullptr);
  bool ok = hv::SaveWindowAsPng(wnd, dir + L"\\" + std::wstring(name) + L".png");
  // The light copy is taken only while the dark style is really set, and the dark style is
  // restored after it; ok stays false if either save failed.
  if (dark && !hv::TStyleManager::IsSystemStyle()) {
    hv::TStyleManager::TrySetStyle(hv::TStyleManager::kSystemStyle);
    ok = hv::SaveWindowAsPng(wnd, dir + L"\\" + std::wstring(name) + L"-light.png") && ok;
    hv::TStyleManager::TrySetStyle(hv::TStyleManager::kDarkStyle);
  }
  return ok;
}
std::wstring TestChildExe() { return BinaryDir() + L"\\bin\\hv_test_child.exe"; }

TempDir::TempDir() {
  // Shared by every TempDir of the process, so two made within the same tick still get different
  // names.
  static std::atomic<unsigned> counter{0};
  wchar_t tmp[MAX_PATH + 1];
  DWORD n = GetTempPathW(static_cast<DWORD>(std::size(tmp)), tmp);
  std::wstring base(tmp, n);
  for (;;) {
    FPath = base + L"hvtest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
    if (CreateDirectoryW(FPath.c_str(), nullptr)) break;
    // Only a name clash retries with the next counter value; any other failure throws.
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create a temporary folder");
  }
}

TempDir::~TempDir() {
  // Errors of the removal are swallowed through ec, so the destructor never throws.
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(FPath), ec);
}

std::string Utf16LE(std::wstring_view text) {
  // Byte-order mark first, then each UTF-16 unit low byte first: L"A" adds 0x41 and then 0x00.
  std::string bytes = "\xFF\xFE";
  for (wchar_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream f(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check makes a failed final flush count as a failure.
  f.close();
  return static_cast<bool>(f);
}

std::string ReadBytes(const std::wstring& path) {
  std::ifstream f(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TSettingsKey::TSettingsKey(const std::wstring& dir) {
  // The key is created when missing; the previous IniPath is kept so the destructor can put it
  // back.
  RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\HarvaneSix", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &FKey, nullptr);
  wchar_t old[MAX_PATH] = L"";
  DWORD size = sizeof(old);
  FHadOld = RegQueryValueExW(FKey, L"IniPath", nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) == 0;
  if (FHadOld) FOld = old;
  // The size is in bytes and includes the terminating null: a 10-character path writes 22 bytes.
  RegSetValueExW(FKey, L"IniPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                 static_cast<DWORD>((dir.size() + 1) * 2));
}

TSettingsKey::~TSettingsKey() {
  // Puts the saved value back, or removes IniPath when there was none before.
  if (FHadOld)
    RegSetValueExW(FKey, L"IniPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(FOld.c_str()),
                   static_cast<DWORD>((FOld.size() + 1) * 2));
  else
    RegDeleteValueW(FKey, L"IniPath");
  RegCloseKey(FKey);
}

namespace {

std::mutex ExpectedLock;
TExpectedErrors* Expected = nullptr;

}  // namespace

void FailOnReportedErrors() {
  hv::TTestHooks::OnErrorReported = [](const std::wstring& text) {
    {
      // The lock covers only the look-up of the collector; ADD_FAILURE runs after it is released.
      std::lock_guard guard(ExpectedLock);
      if (Expected) {
        Expected->FTexts.push_back(text);
        return;
      }
    }
    ADD_FAILURE() << "error reported to the application: " << hv::WideToUtf8(text);
  };
}

TExpectedErrors::TExpectedErrors() {
  std::lock_guard guard(ExpectedLock);
  // This object becomes the collector, and the one it hides is restored when it dies.
  FOuter = Expected;
  Expected = this;
}

TExpectedErrors::~TExpectedErrors() {
  std::vector<std::wstring> unread;
  {
    std::lock_guard guard(ExpectedLock);
    Expected = FOuter;
    // Only texts reported after the last Texts() call are copied out, and they fail the test once
    // the lock is released.
    unread.assign(FTexts.begin() + static_cast<std::ptrdiff_t>(FRead), FTexts.end());
  }
  for (const std::wstring& text : unread) ADD_FAILURE() << "error reported, never checked: " << hv::WideToUtf8(text);
}

std::vector<std::wstring> TExpectedErrors::Texts() {
  std::lock_guard guard(ExpectedLock);
  // Every text held now counts as read; only texts reported later can still fail the test.
  FRead = FTexts.size();
  return FTexts;
}

}  // namespace hvtest
