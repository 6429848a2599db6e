// The command of VORLIND_EXEC with the real monitor, against our responder
// in a peer namespace that answers on a plan: what the command is told of
// each change and failure, one run at a time and in order, its time-out, its
// failures, the queue's bound, and what the child holds of the monitor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <map>

#include "MonitorProcess.h"

namespace reliability {
namespace {

using TSteady = std::chrono::steady_clock;

const std::string Target = "198.51.100.2";

// The prefix that gives the monitor the command and its time-out.
std::vector<std::string> WithCommand(const std::string& command, const std::string& timeout = "",
                                     std::vector<std::string> prefix = {}) {
  prefix.insert(prefix.end(), {"env", std::string("VORLIND_EXEC=") + command});
  if (!timeout.empty()) prefix.push_back("VORLIND_EXEC_TIMEOUT=" + timeout);
  return prefix;
}

// The blocks of "NAME=value" lines that the command below appends to env.log,
// one block a run.
const std::string LogEnvironment =
    "{ env | grep '^VORLIND_' | grep -v '^VORLIND_EXEC'; echo .; } >> env.log";

std::vector<std::map<std::string, std::string>> Blocks(const std::string& text) {
  std::vector<std::map<std::string, std::string>> blocks(1);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line == ".") {
      blocks.emplace_back();
    } else {
      const size_t equals = line.find('=');
      blocks.back()[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  blocks.pop_back();
  return blocks;
}

bool Until(const std::function<bool()>& condition, int seconds) {
  const auto deadline = TSteady::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (TSteady::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

size_t LineCount(const TWorkDir& dir, const std::string& name) {
  return Lines(std::regex_replace(dir.Read(name), std::regex("\n"), "\r\n")).size();
}

std::string FormatNumber(int sequence) {
  char text[8];
  std::snprintf(text, sizeof text, "%05d", sequence);
  return text;
}

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// A continuous run in the directory, started and stopped by its PID alone,
// its output in out.txt.
class TMonitorRun {
 public:
  TMonitorRun(const TWorkDir& dir, std::vector<std::string> argv) : FDir(dir) {
    argv.insert(argv.end(), {VORLIND_BINARY, Target, "-t"});
    const int out = open((dir.Path() + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const TExecArguments program(argv, {"NO_COLOR="});
    const std::string folder = dir.Path();
    FPid = fork();
    if (FPid == 0) {
      setpgid(0, 0);
      dup2(out, 1);
      if (chdir(folder.c_str()) != 0) _exit(126);
      program.Exec();
    }
    close(out);
  }
  ~TMonitorRun() {
    if (FPid <= 0) return;
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  pid_t Pid() const { return FPid; }
  std::string Out() const { return FDir.Read("out.txt"); }
  /// Stops it as a service manager does; true when it ended by the signal.
  bool Terminate() {
    kill(FPid, SIGTERM);
    int status = 0;
    waitpid(FPid, &status, 0);
    FPid = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
  }

 private:
  const TWorkDir& FDir;
  pid_t FPid = -1;
};

std::string StatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0)
      return line.substr(line.find_first_not_of(" \t", field.size() + 1));
  return "?";
}

std::vector<std::string> Descriptors(pid_t pid) {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

pid_t ReadPid(const TWorkDir& dir, const std::string& name) {
  const std::string text = dir.Read(name);
  return text.empty() ? -1 : std::stoi(text);
}

// The probe's Time= and the delta in seconds of a state line.
struct TLineFigures {
  std::string TimeOfDay;
  int64_t ProbeMs = -1;
  int64_t DeltaS = -1;
};

TLineFigures Figures(const std::string& line) {
  static const std::regex Shape(
      R"((\d\d:\d\d:\d\d) .* Time=([\d,]+)ms\. Link change delta=(\d+)s\.)");
  std::smatch m;
  if (!std::regex_match(line, m, Shape)) return {};
  return {m[1], std::stoll(std::regex_replace(std::string(m[2]), std::regex(","), "")),
          std::stoll(m[3])};
}

TEST(ChangeCommand, SeesEveryChangeOfAFlapInOrderWithItsLine) {
  TSharedWorkDir dir;
  TSyslogCapture syslog;
  auto peer = SilentPeer("vhook-l", "198.51.100.");
  auto responder = StartResponder(*peer, {"reply", "--drop-requests", "2"});
  const TProcessResult result = RunMonitor({Target}, dir, WithCommand(LogEnvironment));
  const std::vector<std::string> lines = Lines(Series(result.Out));
  ASSERT_EQ(lines.size(), 3u) << result.Out;
  const auto blocks = Blocks(dir.Read("env.log"));
  ASSERT_EQ(blocks.size(), 3u) << dir.Read("env.log");
  const std::vector<TSyslogLine> states = [&] {
    std::vector<TSyslogLine> chosen;
    for (const TSyslogLine& line : syslog.Collect())
      if (line.ID == 20000 || line.ID == 0) chosen.push_back(line);
    return chosen;
  }();
  ASSERT_EQ(states.size(), 3u);
  const char* expected[] = {"Up", "Down", "Up"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(lines[i]);
    auto block = blocks[i];
    const TLineFigures figures = Figures(lines[i]);
    EXPECT_EQ(block["VORLIND_STATE"], expected[i]);
    EXPECT_EQ(block["VORLIND_TARGET"], Target);
    EXPECT_EQ(block["VORLIND_ADDRESS"], Target);
    std::smatch time;
    const std::string timeText = block["VORLIND_TIME"];
    ASSERT_TRUE(std::regex_match(
        timeText, time, std::regex(R"(\d{4}-\d\d-\d\dT(\d\d:\d\d:\d\d)\.\d{3}[+-]\d\d:\d\d)")))
        << timeText;
    EXPECT_EQ(time[1], figures.TimeOfDay);
    EXPECT_EQ(block["VORLIND_PROBE_MS"], std::to_string(figures.ProbeMs));
    const int64_t deltaMs = std::stoll(block["VORLIND_DELTA_MS"]);
    EXPECT_LE(std::llabs(deltaMs - figures.DeltaS * 1000), 1000) << deltaMs;
    EXPECT_EQ(block["VORLIND_SEQUENCE"], FormatNumber(states[i].Sequence));
    EXPECT_EQ(std::stoi(block["VORLIND_MESSAGE_ID"]), states[i].ID);
    EXPECT_EQ(block["VORLIND_MESSAGE_ID"].size(), 5u);
    EXPECT_EQ(block["VORLIND_HOST"], "vorlind-test");
    EXPECT_EQ(block["VORLIND_FAILURE"], "");
    EXPECT_EQ(block["VORLIND_REPORT"], "");
  }
  EXPECT_GE(std::stoll(blocks[1].at("VORLIND_PROBE_MS")), 4900) << "the down probe waited its 5 s";
  EXPECT_TRUE(dir.ReportFiles().empty());
}

TEST(ChangeCommand, ThatHangsIsEndedWithItsGroupAtItsTimeOutAndReported) {
  TSharedWorkDir dir;
  TSyslogCapture syslog;
  auto peer = SilentPeer("vhook-l", "198.51.100.");
  auto responder = StartResponder(*peer, {"reply"});
  const auto start = TSteady::now();
  const TProcessResult result =
      RunMonitor({Target}, dir,
                 WithCommand("echo $$ >> shell.pid; sleep 60 & echo $! > sleep.pid; wait", "2"));
  const double seconds = std::chrono::duration<double>(TSteady::now() - start).count();
  const std::string message =
      "The command of VORLIND_EXEC for message 00002 still ran after 2 s; it was ended with its "
      "process group.";
  const std::vector<std::string> lines = Lines(Series(result.Out));
  ASSERT_EQ(lines.size(), 2u) << result.Out;
  EXPECT_EQ(lines[1], "main():1700 " + message);
  EXPECT_EQ(LineCount(dir, "shell.pid"), 1u) << "its failure started no command";
  EXPECT_TRUE(Gone(ReadPid(dir, "shell.pid")));
  EXPECT_TRUE(Gone(ReadPid(dir, "sleep.pid"))) << "the whole group was ended";
  ExpectFailuresReported(syslog.Collect(), dir, message, 1);
  EXPECT_NE(dir.Read(dir.ReportFiles().at(0)).find("<Function>main():1700</Function>"),
            std::string::npos);
  EXPECT_LT(seconds, 40) << "four probes and their pauses, the command ended meanwhile";
}

TEST(ChangeCommand, ThatFailsIsReportedForEachChangeAndStartsNoOther) {
  TSharedWorkDir dir;
  TSyslogCapture syslog;
  auto peer = SilentPeer("vhook-l", "198.51.100.");
  auto responder = StartResponder(*peer, {"reply", "--drop-requests", "2"});
  const TProcessResult result =
      RunMonitor({Target}, dir, WithCommand("echo run >> runs.log; exit 3"));
  EXPECT_EQ(LineCount(dir, "runs.log"), 3u);
  const std::vector<TSyslogLine> lines = syslog.Collect();
  std::vector<std::string> expected;
  for (const TSyslogLine& state : lines) {
    if (state.ID != 20000 && state.ID != 0) continue;
    expected.push_back("The command of VORLIND_EXEC for message " + FormatNumber(state.Sequence) +
                       " exited with code 3.");
  }
  ASSERT_EQ(expected.size(), 3u);
  std::vector<std::string> reported;
  for (const TSyslogLine& failure : WithID(lines, 10000)) reported.push_back(failure.Msg);
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(NoticedFiles(lines).size(), 3u);
  EXPECT_EQ(dir.ReportFiles().size(), 3u);
  for (const std::string& text : expected)
    EXPECT_NE(result.Out.find("main():1700 " + text + "\r\n"), std::string::npos) << result.Out;
}

// Without the right to any ICMP socket every probe fails at once: each
// failure runs the command, which is told of it and of its report.
TEST(ChangeCommand, IsToldOfAFailedProbeAndItsReport) {
  TSharedWorkDir dir;
  TSyslogCapture syslog;
  AllowGroups("1 0");
  const TProcessResult result =
      RunMonitor({Target}, dir, WithCommand(LogEnvironment, "", Unprivileged));
  const auto blocks = Blocks(dir.Read("env.log"));
  const std::vector<TSyslogLine> failures = WithID(syslog.Collect(), 10000);
  ASSERT_EQ(failures.size(), 4u) << result.Out;
  ASSERT_EQ(blocks.size(), 4u) << dir.Read("env.log");
  const std::vector<std::string> reports = dir.ReportFiles();
  for (size_t i = 0; i < 4; ++i) {
    auto block = blocks[i];
    EXPECT_EQ(block["VORLIND_STATE"], "Failure");
    EXPECT_EQ(block["VORLIND_FAILURE"], "Cannot allocate socket.");
    EXPECT_EQ(block["VORLIND_SEQUENCE"], FormatNumber(failures[i].Sequence));
    EXPECT_EQ(block["VORLIND_MESSAGE_ID"], "10000");
    EXPECT_EQ(block["VORLIND_ADDRESS"], "");
    EXPECT_EQ(block["VORLIND_PROBE_MS"], "");
    EXPECT_EQ(block["VORLIND_DELTA_MS"], "");
    EXPECT_NE(std::find(reports.begin(), reports.end(), block["VORLIND_REPORT"]), reports.end())
        << block["VORLIND_REPORT"];
  }
}

// Every second probe is refused at once by destination unreachable, so
// that each probe is a change, three seconds apart. The first command waits
// until 19 changes have come: the queue keeps the last 16 of the 18 behind it.
TEST(ChangeCommand, AFlapFasterThanTheCommandDropsTheOldestBeyondTheQueue) {
  TSharedWorkDir dir;
  auto peer = SilentPeer("vhook-l", "198.51.100.");
  std::string unreachable;
  for (int request = 2; request <= 60; request += 2)
    unreachable += (unreachable.empty() ? "" : ",") + std::to_string(request);
  auto responder = StartResponder(*peer, {"reply", "--unreachable-requests", unreachable,
                                          "--arrivals-file", dir.Path() + "/arrivals"});
  TMonitorRun run(dir, WithCommand("if [ ! -e first ]; then : > first; "
                                   "while [ ! -e go ]; do sleep 0.1; done; fi; "
                                   "echo $VORLIND_SEQUENCE $VORLIND_STATE >> seen",
                                   "120"));
  // The 19th probe's line follows its request at once, the 20th request
  // three seconds later.
  ASSERT_TRUE(Until([&] { return LineCount(dir, "arrivals") >= 19; }, 100)) << run.Out();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::ofstream(dir.Path() + "/go").close();
  // Told once none waits, which a change that comes meanwhile puts off.
  ASSERT_TRUE(Until([&] { return run.Out().find("dropped without") != std::string::npos; }, 30))
      << run.Out();
  EXPECT_TRUE(run.Terminate());
  std::vector<std::string> seen =
      Lines(std::regex_replace(dir.Read("seen"), std::regex("\n"), "\r\n"));
  seen.resize(17);
  std::vector<std::string> expected = {"00002 Up"};
  for (int change = 4; change <= 19; ++change)
    expected.push_back(FormatNumber(change + 1) + (change % 2 ? " Up" : " Down"));
  EXPECT_EQ(seen, expected);
  const std::string out = run.Out();
  const std::string told =
      "Changes come faster than the command of VORLIND_EXEC ends: 16 wait, and each further one "
      "drops the oldest. This is told once until none waits.\r\n";
  EXPECT_NE(out.find(told), std::string::npos) << out;
  EXPECT_EQ(out.find(told), out.rfind(told)) << "told once";
  EXPECT_NE(out.find("2 changes were dropped without running the command of VORLIND_EXEC.\r\n"),
            std::string::npos)
      << out;
}

// The command runs on as a sleep in the shell's place; the monitor holds
// CAP_NET_RAW as root holds it, or as the service's user holds it alone.
struct TPrivilegeCase {
  const char* Name;
  std::vector<std::string> Prefix;
};

void PrintTo(const TPrivilegeCase& c, std::ostream* os) { *os << c.Name; }

class ChangeCommandChild : public ::testing::TestWithParam<TPrivilegeCase> {};

TEST_P(ChangeCommandChild, HoldsNoCapabilityNoDescriptorAndEndsWithTheMonitor) {
  TSharedWorkDir dir;
  auto peer = SilentPeer("vhook-l", "198.51.100.");
  auto responder = StartResponder(*peer, {"reply"});
  TMonitorRun run(dir, WithCommand("echo $$ > hook.pid; exec sleep 60", "", GetParam().Prefix));
  ASSERT_TRUE(Until([&] { return ReadPid(dir, "hook.pid") > 0; }, 30)) << run.Out();
  const pid_t hook = ReadPid(dir, "hook.pid");
  ASSERT_TRUE(Until([&] { return StatusField(hook, "Name") == "sleep"; }, 10));
  EXPECT_NE(StatusField(run.Pid(), "CapEff"), "0000000000000000") << "the monitor has CAP_NET_RAW";
  for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
    EXPECT_EQ(StatusField(hook, field), "0000000000000000") << field;
  EXPECT_EQ(Descriptors(hook), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(getpgid(hook), hook) << "a process group of its own";
  EXPECT_TRUE(run.Terminate());
  EXPECT_TRUE(Until([&] { return Gone(hook); }, 5)) << "the command went with the monitor";
}

INSTANTIATE_TEST_SUITE_P(
    Privileges, ChangeCommandChild,
    ::testing::Values(TPrivilegeCase{"Root", {}},
                      TPrivilegeCase{"ServiceUser",
                                     {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      "--inh-caps=-all,+net_raw", "--ambient-caps=-all,+net_raw",
                                      "--bounding-set=-all,+net_raw", "--"}}),
    [](const ::testing::TestParamInfo<TPrivilegeCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace reliability
