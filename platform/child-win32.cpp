// Commands through the command interpreter (cmd.exe /d /s /c), each in a job
// of its own that ends with every process in it: when the command is ended,
// and when the program ends, since the job goes with its last handle. The
// child inherits no handle; a console child shares the program's console.
// It runs with a restricted copy of the program's token: every privilege but
// the one to traverse folders taken away, and run from an administrator's
// console, the administrators' rights as well (LUA_TOKEN).
#include "ChildProcess.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <map>

namespace platform {

namespace {

struct TRunning {
  HANDLE Process = nullptr;
  HANDLE Job = nullptr;
};

// The commands started and not yet reaped, by process id.
std::map<TChildId, TRunning>& Running() {
  static std::map<TChildId, TRunning> running;
  return running;
}

std::string SystemText(DWORD error) {
  char text[512] = {};
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, text, sizeof text, nullptr);
  std::string message(text, n);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' '))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(error) : message;
}

// Names are compared without regard to letter case, as Windows does.
bool NamedIn(const char* entry, const std::vector<std::string>& variables) {
  for (const std::string& variable : variables) {
    const size_t nameEnd = variable.find('=') + 1;
    if (::_strnicmp(entry, variable.c_str(), nameEnd) == 0) return true;
  }
  return false;
}

// The program's environment block with the variables in place of any of
// the same names.
std::string EnvironmentBlock(const std::vector<std::string>& variables) {
  std::string block;
  char* strings = ::GetEnvironmentStringsA();
  for (const char* entry = strings; entry && *entry; entry += std::strlen(entry) + 1)
    if (!NamedIn(entry, variables)) block.append(entry, std::strlen(entry) + 1);
  if (strings) ::FreeEnvironmentStringsA(strings);
  for (const std::string& variable : variables) block.append(variable.c_str(), variable.size() + 1);
  block.push_back('\0');
  return block;
}

std::string Interpreter() {
  char path[MAX_PATH] = {};
  const DWORD n = ::GetEnvironmentVariableA("ComSpec", path, sizeof path);
  return n > 0 && n < sizeof path ? std::string(path, n) : "cmd.exe";
}

HANDLE RestrictedToken() {
  HANDLE own = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(),
                          TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, &own))
    return nullptr;
  HANDLE restricted = nullptr;
  if (!::CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE | LUA_TOKEN, 0, nullptr, 0, nullptr, 0,
                               nullptr, &restricted))
    restricted = nullptr;
  ::CloseHandle(own);
  return restricted;
}

HANDLE KillingJob() {
  const HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

TChildStatus Reap(TChildId child) {
  TChildStatus status;
  status.bRunning = false;
  const auto found = Running().find(child);
  if (found == Running().end()) return status;
  DWORD code = 0;
  ::GetExitCodeProcess(found->second.Process, &code);
  status.bExited = true;
  status.ExitCode = static_cast<int>(code);
  ::CloseHandle(found->second.Process);
  ::CloseHandle(found->second.Job);
  Running().erase(found);
  return status;
}

}  // namespace

// Started suspended, so that it is in its job before it can start another.
TChildId StartShellCommand(const std::string& command, const std::vector<std::string>& variables,
                           std::string& problem) {
  std::string commandLine = "\"" + Interpreter() + "\" /d /s /c \"" + command + "\"";
  std::string environment = EnvironmentBlock(variables);
  const HANDLE token = RestrictedToken();
  if (!token) {
    problem = "the privileges cannot be dropped: " + SystemText(::GetLastError());
    return 0;
  }
  const HANDLE job = KillingJob();
  if (!job) {
    problem = SystemText(::GetLastError());
    ::CloseHandle(token);
    return 0;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessAsUserA(token, nullptr, commandLine.data(), nullptr, nullptr,
                                              FALSE, CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP,
                                              environment.data(), nullptr, &startup, &process);
  const DWORD error = ::GetLastError();
  ::CloseHandle(token);
  if (!started) {
    problem = SystemText(error);
    ::CloseHandle(job);
    return 0;
  }
  ::AssignProcessToJobObject(job, process.hProcess);
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  const TChildId child = process.dwProcessId;
  Running()[child] = {process.hProcess, job};
  return child;
}

TChildStatus PollChild(TChildId child) {
  const auto found = Running().find(child);
  if (found != Running().end() && ::WaitForSingleObject(found->second.Process, 0) == WAIT_TIMEOUT)
    return {};
  return Reap(child);
}

TChildStatus EndChild(TChildId child) {
  const auto found = Running().find(child);
  if (found != Running().end()) {
    ::TerminateJobObject(found->second.Job, 1);
    ::WaitForSingleObject(found->second.Process, INFINITE);
  }
  return Reap(child);
}

}  // namespace platform
