#pragma once
// Stand-ins of the starter's tests: a logon start that runs the test child, and a system that records.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hvstarter/StarterRun.h"
#include "support/TestSupport.h"

namespace hvtest {

// Records each logon start and runs the test child with the arguments given for the job at the
// line's end (exit code 0 when none are given); "fail" as the job's name, or Refuse, is a refused logon.
class TFakeStarter : public hv::hvstarter::ILogonStarter {
 public:
  struct TStart {
    std::wstring User, Domain, Password, CommandLine;
  };
  std::vector<TStart> Starts;
  std::map<std::wstring, std::wstring> ChildArgs;  // job file -> test child's arguments
  bool Refuse = false;

  hv::TKernelHandle Start(const std::wstring& user, const std::wstring& domain, const std::wstring& password,
                          const std::wstring& commandLine, const std::wstring&) override {
    Starts.push_back({user, domain, password, commandLine});
    const std::wstring job = commandLine.substr(commandLine.rfind(L' ') + 1);
    if (Refuse || job == L"fail") throw hv::EProcessError(ERROR_LOGON_FAILURE);
    const auto it = ChildArgs.find(job);
    return hv::StartProcess(L"\"" + TestChildExe() + L"\" " + (it == ChildArgs.end() ? L"0" : it->second), L"");
  }
};

struct TStarterScope {
  explicit TStarterScope(hv::hvstarter::ILogonStarter* s) { hv::hvstarter::SetLogonStarter(s); }
  ~TStarterScope() { hv::hvstarter::SetLogonStarter(nullptr); }
};

class TFakeSystem : public hv::hvstarter::IStarterSystem {
 public:
  std::vector<std::pair<std::wstring, HWND>> Windows;
  std::map<HWND, DWORD> Pids;
  std::map<DWORD, DWORD> Errors;
  std::vector<DWORD> Terminated;
  std::vector<bool> Suspends;  // hibernate or not, per call
  int Sleeps = 0, Locks = 0;
  std::vector<std::pair<std::wstring, HWND>> VisibleWindows() override { return Windows; }
  DWORD ProcessOf(HWND w) override { return Pids.count(w) ? Pids[w] : 0; }
  DWORD TerminateProgram(DWORD pid, std::wstring& name) override {
    Terminated.push_back(pid);
    if (pid == 30) name = L"C:\\Apps\\locked.exe";
    return Errors.count(pid) ? Errors[pid] : 0;
  }
  bool LockWorkstation() override {
    ++Locks;
    return true;
  }
  bool Suspend(bool hibernate) override {
    Suspends.push_back(hibernate);
    return true;
  }
  void Sleep(DWORD) override { ++Sleeps; }
};

}  // namespace hvtest
