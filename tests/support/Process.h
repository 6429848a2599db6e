// Running programs from tests: capture what they print, stop them for sure.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct TProcessResult {
  std::string Out;   // standard output, byte for byte
  std::string Err;   // standard error
  int ExitCode = -1; // -1 when killed by a signal or timed out
  bool TimedOut = false;
};

/// A program's arguments and environment (this process's, with the given
/// entries in place of those of the same names) as execvpe takes them, made
/// before the fork: the child of a process with other threads must not
/// allocate, as another thread may have held the allocator's lock when it
/// forked, and the child would wait for it for ever.
class TExecArguments {
 public:
  TExecArguments(const std::vector<std::string>& argv, const std::vector<std::string>& env);
  // The pointers point into the object's own texts.
  TExecArguments(const TExecArguments&) = delete;
  TExecArguments& operator=(const TExecArguments&) = delete;
  /// Only calls that do not allocate, for the child.
  [[noreturn]] void Exec() const;

 private:
  std::vector<std::string> FArgv, FEnv;
  std::vector<char*> FArgs, FEnvp;

  bool IsOverridden(const char* entry) const;
};

/// Runs argv (argv[0] a path) with extra "NAME=value" environment entries,
/// in workDir when given, and waits at most timeoutMs; a process still
/// running then is killed with its whole process group.
TProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs = 60000,
                          const std::vector<std::string>& env = {},
                          const std::string& workDir = "");

/// Runs a shell command line; returns its exit code (-1 when it did not exit).
int Shell(const std::string& command);

/// A process running in the background until Stop() or destruction, which
/// kill its whole process group. Its output goes to /dev/null.
class TBackgroundProcess {
 public:
  explicit TBackgroundProcess(const std::vector<std::string>& argv);
  ~TBackgroundProcess();
  TBackgroundProcess(const TBackgroundProcess&) = delete;
  TBackgroundProcess& operator=(const TBackgroundProcess&) = delete;
  void Stop();
  pid_t Pid() const { return FPid; }

 private:
  pid_t FPid = -1;
};
