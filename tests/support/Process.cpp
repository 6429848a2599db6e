#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}


// The group may not exist yet if the child has not reached its setpgid, so the child is also
// killed by its own pid.
void KillGroup(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

}  // namespace

TProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs,
                          const std::vector<std::string>& env, const std::string& workDir) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const TExecArguments program(argv, env);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    program.Exec();
  }
  close(out[1]);
  close(err[1]);
  TProcessResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.Out, &result.Err};
  const long long deadline = NowMs() + timeoutMs;
  int open = 2;
  while (open > 0) {
    const long long left = deadline - NowMs();
    if (left <= 0) {
      result.TimedOut = true;
      KillGroup(pid);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  kill(-pid, SIGKILL);  // anything the program left behind in its group
  result.ExitCode = (!result.TimedOut && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TBackgroundProcess::TBackgroundProcess(const std::vector<std::string>& argv) {
  const TExecArguments program(argv, {});
  FPid = fork();
  if (FPid == 0) {
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    program.Exec();
  }
  setpgid(FPid, FPid);
}

TBackgroundProcess::~TBackgroundProcess() { Stop(); }

void TBackgroundProcess::Stop() {
  if (FPid <= 0) return;
  KillGroup(FPid);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
}

TExecArguments::TExecArguments(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env)
    : FArgv(argv), FEnv(env) {
  for (const std::string& arg : FArgv) FArgs.push_back(const_cast<char*>(arg.c_str()));
  FArgs.push_back(nullptr);
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!IsOverridden(*entry)) FEnvp.push_back(*entry);
  for (const std::string& entry : FEnv) FEnvp.push_back(const_cast<char*>(entry.c_str()));
  FEnvp.push_back(nullptr);
}

void TExecArguments::Exec() const {
  execvpe(FArgs[0], FArgs.data(), FEnvp.data());
  _exit(127);
}

bool TExecArguments::IsOverridden(const char* entry) const {
  const char* const equals = std::strchr(entry, '=');
  if (equals == nullptr) return false;
  const size_t nameLength = static_cast<size_t>(equals - entry) + 1;  // with its '='
  for (const std::string& given : FEnv)
    if (given.compare(0, nameLength, entry, nameLength) == 0) return true;
  return false;
}
