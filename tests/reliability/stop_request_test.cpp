// The real monitor stopped from outside, as a process of its own and as the
// first process of a PID namespace (a container's entry point), which the
// system shields from every signal it does not handle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>

#include "MonitorProcess.h"

namespace reliability {
namespace {

using TClock = std::chrono::steady_clock;

// A run against loopback (continuous unless other arguments are given),
// started through the launcher (such as nohup) with the requests to stop in
// their default reaction, in a PID namespace of its own when asked; what it
// prints comes through a pipe.
class TContinuousRun {
 public:
  explicit TContinuousRun(bool bFirstOfPidNamespace, std::vector<std::string> launcher = {},
                          const std::vector<std::string>& args = {"127.0.0.1", "-t"},
                          std::vector<std::string> variables = {}) {
    std::vector<std::string> argv = std::move(launcher);
    if (bFirstOfPidNamespace)
      argv.insert(argv.end(), {"unshare", "--pid", "--fork", "--mount-proc"});
    argv.push_back(VORLIND_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    variables.push_back("NO_COLOR=");
    const TExecArguments program(argv, variables);
    FPid = fork();
    if (FPid == 0) {
      setpgid(0, 0);
      for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) signal(signalNumber, SIG_DFL);
      dup2(out[1], 1);
      program.Exec();
    }
    close(out[1]);
    FOut = out[0];
  }
  ~TContinuousRun() {
    if (FPid > 0) {
      kill(-FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    close(FOut);
  }

  // Reads until the output holds text, ends, or timeoutMs have passed;
  // whether it holds text.
  bool ReadUntil(const std::string& text, int timeoutMs) {
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    while (Out.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
      pollfd watch{FOut, POLLIN, 0};
      if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n = read(FOut, buffer, sizeof buffer);
      if (n <= 0) break;
      Out.append(buffer, static_cast<size_t>(n));
    }
    return Out.find(text) != std::string::npos;
  }

  // The monitor itself: the child of unshare, or the process started.
  pid_t Monitor() const {
    const std::string children =
        "/proc/" + std::to_string(FPid) + "/task/" + std::to_string(FPid) + "/children";
    pid_t child = 0;
    std::ifstream(children) >> child;
    return child > 0 ? child : FPid;
  }

  // The status of the process started, once it has ended; -1 when it has
  // not ended within timeoutMs.
  int WaitFor(int timeoutMs) {
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    while (TClock::now() < deadline) {
      int status = 0;
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
  }

  std::string Out;

 private:
  pid_t FPid = -1;
  int FOut = -1;
};

// The last figure of the NSpid line: the process's number in its own
// PID namespace.
std::string PidInOwnNamespace(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("NSpid:", 0) == 0) return line.substr(line.find_last_of(" \t") + 1);
  }
  return "";
}

// Each request to stop ends the run within a second, with nothing printed
// after the first state line: no statistics. A process that is not the
// first of its namespace ends by the signal itself; the first one exits
// with the status a shell would show for it, which unshare passes on.
TEST(StopRequest, EndsTheRunAlsoAsTheFirstProcessOfAPidNamespace) {
  ASSERT_TRUE(InTestNamespace());
  for (const bool bFirst : {false, true}) {
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(bFirst ? "first of its PID namespace, " : "own process, ") +
                   strsignal(signalNumber));
      TContinuousRun run(bFirst);
      ASSERT_TRUE(run.ReadUntil("127.0.0.1 is Up. Bytes Rx=72.", 10000)) << run.Out;
      const pid_t monitor = run.Monitor();
      EXPECT_EQ(PidInOwnNamespace(monitor), bFirst ? "1" : std::to_string(monitor));
      const std::string before = run.Out;
      const TClock::time_point sent = TClock::now();
      ASSERT_EQ(kill(monitor, signalNumber), 0);
      const int status = run.WaitFor(1000);
      const double ms = std::chrono::duration<double, std::milli>(TClock::now() - sent).count();
      ASSERT_NE(status, -1) << "still running 1 s after the signal";
      std::cout << (bFirst ? "PID 1, " : "") << strsignal(signalNumber) << ": gone after " << ms
                << " ms\n";
      const bool bBySignal = WIFSIGNALED(status) && WTERMSIG(status) == signalNumber;
      const bool bByStatus = WIFEXITED(status) && WEXITSTATUS(status) == 128 + signalNumber;
      EXPECT_TRUE(bFirst ? bBySignal || bByStatus : bBySignal) << status;
      run.ReadUntil("(the end of the output)", 200);
      EXPECT_EQ(run.Out, before) << "nothing more is printed";
    }
  }
}

// The stop message of a request to stop: the run's last message, posted
// once, numbered after the one before, as the monitor waits in its pause or
// in an echo exchange (a host that never answers), as a process of its own
// and as the first of a PID namespace. The message is sent from the handler
// without delaying the end: the process is gone within 100 ms of the
// signal, and the load's slack.
TEST(StopRequest, PostsTheStopMessageLastAndStillEndsAtOnce) {
  ASSERT_TRUE(InTestNamespace());
  const std::unique_ptr<TPeerHost> silent = SilentPeer("vs0", "198.51.100.");
  struct TCase {
    const char* Where;
    std::string Target, Ready;
    int SettleMs;  // after the text, so that the wait has begun
  };
  const TCase cases[] = {
      {"in the pause", "127.0.0.1", "127.0.0.1 is Up. Bytes Rx=72.", 100},
      {"in an echo exchange", "198.51.100.2", "bytes of data...", 300},
  };
  TSyslogCapture syslog;
  std::vector<double> delays;
  for (int round = 0; round < 2; ++round) {
    for (const TCase& c : cases) {
      for (const bool bFirst : {false, true}) {
        for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
          SCOPED_TRACE(std::string(c.Where) + (bFirst ? ", first of its PID namespace, " : ", ") +
                       strsignal(signalNumber));
          TContinuousRun run(bFirst, {}, {c.Target, "-t"});
          ASSERT_TRUE(run.ReadUntil(c.Ready, 10000)) << run.Out;
          std::this_thread::sleep_for(std::chrono::milliseconds(c.SettleMs));
          const TClock::time_point sent = TClock::now();
          ASSERT_EQ(kill(run.Monitor(), signalNumber), 0);
          const int status = run.WaitFor(1000 + LoadSlackMs);
          delays.push_back(std::chrono::duration<double, std::milli>(TClock::now() - sent).count());
          ASSERT_NE(status, -1) << "still running after the signal";
          EXPECT_LT(delays.back(), 100 + LoadSlackMs);
          const std::vector<TSyslogLine> lines = syslog.Collect();
          ASSERT_GE(lines.size(), 2u);
          EXPECT_EQ(WithID(lines, 71002).size(), 1u);
          EXPECT_EQ(lines.back().ID, 71002);
          EXPECT_EQ(lines.back().Priority, 7);
          EXPECT_EQ(lines.back().Msg, "VORLIND.EXE v" VORLIND_VERSION " Stopped.");
          EXPECT_EQ(lines.back().Sequence, lines.end()[-2].Sequence + 1);
        }
      }
    }
  }
  std::sort(delays.begin(), delays.end());
  const size_t p95 = (delays.size() * 95 + 99) / 100 - 1;
  std::cout << delays.size() << " stops with the stop message: gone after " << delays.front()
            << " to " << delays.back() << " ms, 95 % within " << delays[p95] << " ms\n";
}

// Each request started ignored, by the launcher a user has for it: nohup
// for SIGHUP, a shell's trap for SIGINT and SIGTERM (as a shell's background
// job has SIGINT ignored).
struct TIgnoredCase {
  int Signal;
  std::vector<std::string> Launcher;
};

const std::vector<TIgnoredCase>& IgnoredCases() {
  static const std::vector<TIgnoredCase> cases = {
      {SIGHUP, {"nohup"}},
      {SIGINT, {"sh", "-c", "trap '' INT; exec \"$@\"", "sh"}},
      {SIGTERM, {"sh", "-c", "trap '' TERM; exec \"$@\"", "sh"}},
  };
  return cases;
}

// A request that was ignored at the start stays ignored: the series of four
// probes goes on after it and ends with its statistics, as the first
// process of a PID namespace too. The six runs go side by side.
TEST(StopRequest, IgnoredAtTheStartStaysIgnored) {
  ASSERT_TRUE(InTestNamespace());
  std::vector<std::unique_ptr<TContinuousRun>> runs;
  std::vector<std::string> names;
  for (const bool bFirst : {false, true}) {
    for (const TIgnoredCase& c : IgnoredCases()) {
      runs.push_back(std::make_unique<TContinuousRun>(bFirst, c.Launcher,
                                                      std::vector<std::string>{"127.0.0.1", "-s"}));
      names.push_back(std::string(bFirst ? "first of its PID namespace, " : "own process, ") +
                      strsignal(c.Signal) + " ignored");
    }
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_TRUE(runs[i]->ReadUntil("127.0.0.1 is Up. Bytes Rx=72.", 10000)) << runs[i]->Out;
    const pid_t monitor = runs[i]->Monitor();
    EXPECT_EQ(PidInOwnNamespace(monitor), i >= 3 ? "1" : std::to_string(monitor));
    ASSERT_EQ(kill(monitor, IgnoredCases()[i % 3].Signal), 0);
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const int status = runs[i]->WaitFor(30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    runs[i]->ReadUntil("(the end of the output)", 200);
    EXPECT_NE(runs[i]->Out.find(Statistics("127.0.0.1", 4, 4, 0, "0.00")), std::string::npos)
        << runs[i]->Out;
  }
}

// Only the request that was ignored stays so: under nohup, SIGTERM and
// SIGINT still end the run at once.
TEST(StopRequest, OthersStillEndTheRunUnderNohup) {
  ASSERT_TRUE(InTestNamespace());
  for (const int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    TContinuousRun run(false, {"nohup"});
    ASSERT_TRUE(run.ReadUntil("127.0.0.1 is Up. Bytes Rx=72.", 10000)) << run.Out;
    const pid_t monitor = run.Monitor();
    ASSERT_EQ(kill(monitor, SIGHUP), 0);
    ASSERT_EQ(kill(monitor, signalNumber), 0);
    const int status = run.WaitFor(1000);
    ASSERT_NE(status, -1) << "still running 1 s after the signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
  }
}

}  // namespace
}  // namespace reliability
