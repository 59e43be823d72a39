#pragma once
// Privileges, shutdown behind a seam, and the code-page list. Placing, scaling and measuring
// forms is winui's (FormUtils).
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text/ExtSysUtils.h"

namespace hv {

// Enables a privilege ("SeShutdownPrivilege" ...) in the token of a process; false when the token
// cannot be opened or the privilege is not granted.
bool EnableProcessPrivilege(HANDLE process, std::wstring_view privilege);

// Shutting down: every call goes through this seam; tests put a recorder in its place.
class IShutdownApi {
 public:
  virtual ~IShutdownApi() = default;
  virtual bool EnablePrivilege() = 0;
  virtual bool ExitSession(UINT flags, DWORD reason) = 0;
  virtual bool ShutdownSystem(bool reboot, DWORD reason) = 0;
};
// The active seam (the real calls unless a test set another); null restores the real one.
IShutdownApi& ShutdownApi();
void SetShutdownApi(IShutdownApi* api);
bool EnableShutdownPrivilege();
// With a message, a confirmation box asks first (No gives false).
bool ExitWindowsConfirm(std::wstring_view message, UINT flags, DWORD reason);
bool InitiateShutdownConfirm(std::wstring_view message, bool reboot, DWORD reason);

// The code pages Windows supports as "name - (number)", sorted by text; extra (when given) comes
// first, led by a blank, with the number 0. False (list unchanged) when the enumeration fails; an
// error inside it is raised.
bool GetCodePageList(std::vector<std::pair<std::wstring, UINT>>& list, std::wstring_view extra);

// The name the program units use for SafeFormat; the same function.
template <class... A>
std::wstring SafeFormatStr(std::wstring_view pattern, const A&... args) noexcept {
  return SafeFormat(pattern, args...);
}

}  // namespace hv
