// bench_rusage: runs a command and writes what it cost.
//
// Usage: bench_rusage OUTFILE COMMAND [ARGS...]
//
// The command inherits standard input, output and error. When it has ended,
// OUTFILE gets one line: "cpu_us=U+S user_us=U sys_us=S maxrss_kb=K
// wall_us=W status=X", from wait4's resource usage of that one child (its
// own children are not waited for). Exit code: the command's, or 127 when
// it cannot be started.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

long long MonotonicUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

long long Us(const timeval& t) { return t.tv_sec * 1000000LL + t.tv_usec; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_rusage OUTFILE COMMAND [ARGS...]\n");
    return 2;
  }
  const long long start = MonotonicUs();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return 127;
  const long long wall = MonotonicUs() - start;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* out = std::fopen(argv[1], "w");
  if (!out) return 127;
  const long long user = Us(usage.ru_utime), sys = Us(usage.ru_stime);
  std::fprintf(out, "cpu_us=%lld user_us=%lld sys_us=%lld maxrss_kb=%ld wall_us=%lld status=%d\n",
               user + sys, user, sys, usage.ru_maxrss, wall, code);
  std::fclose(out);
  return code;
}
