// Commands through /bin/sh -c, each the leader of a process group of its own.
// The child drops every capability before it runs the shell and keeps only
// descriptors 0, 1 and 2; the program reaps it, and a request to stop ends
// the group of the one still running (see EndRunningChildOnStop).
#include "ChildProcess.h"
#include "PlatformSystem.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

// The group of the command that runs, for the handler of a request to stop;
// cleared before the command is reaped, so that the handler never signals a
// group whose number the system may have given away again.
std::atomic<pid_t> RunningGroup{0};

// What the child tells in place of an exec's error number when it would
// have run the shell with a capability of the program's.
constexpr int CapabilitiesKept = -1;

bool NamedIn(const char* entry, const std::vector<std::string>& variables) {
  for (const std::string& variable : variables) {
    const size_t nameEnd = variable.find('=') + 1;
    if (std::strncmp(entry, variable.c_str(), nameEnd) == 0) return true;
  }
  return false;
}

// Built before the fork: the child allocates nothing.
std::vector<char*> ChildEnvironment(const std::vector<std::string>& variables) {
  std::vector<char*> entries;
  for (char** entry = environ; entry && *entry; ++entry)
    if (!NamedIn(*entry, variables)) entries.push_back(*entry);
  for (const std::string& variable : variables)
    entries.push_back(const_cast<char*>(variable.c_str()));
  entries.push_back(nullptr);
  return entries;
}

// What the shell holds is worked out when it starts: for a user other than
// root, only the ambient set, whose clearing is a prctl that a service's
// system call filter allows (capset is among the privileged calls there and
// may fail); as root the system would give every capability again, which the
// secure bits forbid where the program may set them. False when the ambient
// set stays (EINVAL: a system without one).
bool DropCapabilities() {
  const int bits = ::prctl(PR_GET_SECUREBITS);
  if (bits >= 0) ::prctl(PR_SET_SECUREBITS, bits | (1 << 0) | (1 << 1));  // NOROOT, locked
  const bool bCleared =
      ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0 || errno == EINVAL;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  ::syscall(SYS_capset, &header, none);
  return bCleared;
}

// Every descriptor above 2 is closed when the shell starts; the pipe that
// tells the parent of a failed exec is among them.
void CloseOnExecAbove2() {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#endif
  rlimit limit{};
  const rlim_t end =
      ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? limit.rlim_cur : 65536;
  for (int fd = 3; fd < static_cast<int>(end); ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The program's handlers of the requests to stop are not the command's: one
// that reaches the child before its exec ends it, as the exec would leave
// it; one ignored stays ignored, as the exec leaves it too.
void DefaultHandledStops() {
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
      ::signal(signalNumber, SIG_DFL);
  }
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void RunShell(const char* command, char** environment, int report) {
  ::setpgid(0, 0);
  ::signal(SIGPIPE, SIG_DFL);
  DefaultHandledStops();
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int error = CapabilitiesKept;
  if (DropCapabilities()) {
    CloseOnExecAbove2();
    char shell[] = "/bin/sh", option[] = "-c";
    char* argv[] = {shell, option, const_cast<char*>(command), nullptr};
    ::execve(shell, argv, environment);
    error = errno;
  }
  while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

TChildStatus StatusOf(int status) {
  TChildStatus result;
  result.bRunning = false;
  result.bExited = WIFEXITED(status);
  result.ExitCode = result.bExited ? WEXITSTATUS(status) : 0;
  result.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

TChildStatus Reap(pid_t child) {
  RunningGroup = 0;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return StatusOf(status);
}

// What the child wrote before it ended: 0 once the shell runs, else the
// exec's error number.
int ExecError(int report) {
  int error = 0;
  ssize_t n;
  while ((n = ::read(report, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

TChildId StartShellCommand(const std::string& command, const std::vector<std::string>& variables,
                           std::string& problem) {
  std::vector<char*> environment = ChildEnvironment(variables);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    problem = std::strerror(errno);
    return 0;
  }
  // A request to stop waits until the group is known to its handler.
  sigset_t stops, before;
  sigemptyset(&stops);
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, signalNumber);
  ::sigprocmask(SIG_BLOCK, &stops, &before);
  const pid_t child = ::fork();
  if (child == 0) RunShell(command.c_str(), environment.data(), report[1]);
  const int forkError = errno;
  if (child > 0) {
    ::setpgid(child, child);  // as the child does: whichever comes first
    RunningGroup = child;
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    problem = std::strerror(forkError);
    return 0;
  }
  const int error = ExecError(report[0]);
  ::close(report[0]);
  if (error == 0) return child;
  Reap(child);
  problem = error == CapabilitiesKept ? "the ambient capabilities cannot be dropped"
                                      : std::string("/bin/sh: ") + std::strerror(error);
  return 0;
}

// Looked at without reaping first, so that the group is forgotten before
// the child's number is free.
TChildStatus PollChild(TChildId child) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == 0) {
    return {};
  }
  return Reap(static_cast<pid_t>(child));
}

TChildStatus EndChild(TChildId child) {
  ::kill(-static_cast<pid_t>(child), SIGKILL);
  return Reap(static_cast<pid_t>(child));
}

void EndRunningChildOnStop() {
  const pid_t group = RunningGroup.exchange(0);
  if (group <= 0) return;
  ::kill(-group, SIGKILL);
  ::waitpid(group, nullptr, 0);
}

}  // namespace platform
