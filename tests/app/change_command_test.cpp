// The command of each change against fakes: which lines start it and what
// it is told, one run at a time, its time-out and failures as caught
// failures that start no command, and the queue's bound.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "FakeEnvironment.h"

namespace {

// Commands that "run" on the fake clock: each ends when EndsAt says, or
// never (a negative time).
struct TScriptedCommands final : TFakeCommands {
  struct TStarted {
    std::map<std::string, std::string> Variables;
    double StartMs = 0;
    double EndMs = -1;
  };

  explicit TScriptedCommands(TFakeEnvironment& fake, const std::string& timeout = "") : Fake(fake) {
    fake.Settings[ExecVariable] = "notify";
    fake.Settings[ExecTimeoutVariable] = timeout;
    fake.Commands = this;
    fake.FakeClock.Offset = 3600;
  }

  platform::TChildId Start(const std::string& command, const std::vector<std::string>& variables,
                           std::string& problem) override {
    EXPECT_EQ(command, "notify");
    EXPECT_TRUE(Running() == 0) << "one command at a time";
    if (!StartProblem.empty()) {
      problem = StartProblem;
      return 0;
    }
    TStarted started;
    for (const std::string& variable : variables) {
      const size_t equals = variable.find('=');
      started.Variables[variable.substr(0, equals)] = variable.substr(equals + 1);
    }
    started.StartMs = Fake.FakeClock.ElapsedMs;
    Started.push_back(started);
    return static_cast<platform::TChildId>(Started.size());
  }

  platform::TChildStatus Poll(platform::TChildId child) override {
    TStarted& started = Started.at(static_cast<size_t>(child) - 1);
    const double lasts = RunsFor(static_cast<int>(child));
    if (lasts < 0 || Fake.FakeClock.ElapsedMs < started.StartMs + lasts)
      return platform::TChildStatus{};
    started.EndMs = Fake.FakeClock.ElapsedMs;
    return Ending;
  }

  platform::TChildStatus End(platform::TChildId child) override {
    Started.at(static_cast<size_t>(child) - 1).EndMs = Fake.FakeClock.ElapsedMs;
    ++Ended;
    return platform::TChildStatus{false, false, 0, 9};
  }

  int Running() const {
    for (size_t i = 0; i < Started.size(); ++i)
      if (Started[i].EndMs < 0) return static_cast<int>(i) + 1;
    return 0;
  }

  std::vector<std::string> Field(const std::string& name) const {
    std::vector<std::string> values;
    for (const TStarted& started : Started) values.push_back(started.Variables.at(name));
    return values;
  }

  TFakeEnvironment& Fake;
  std::vector<TStarted> Started;
  /// How long the nth command (from 1) runs, in ms; negative: until ended.
  std::function<double(int)> RunsFor = [](int) { return 50.0; };
  platform::TChildStatus Ending{false, true, 0, 0};
  std::string StartProblem;
  int Ended = 0;
};

std::vector<std::string> FailureLines(const TFakeEnvironment& fake) {
  std::vector<std::string> lines;
  for (const std::string& line : fake.Lines())
    if (line.find("main():1700 ") != std::string::npos)
      lines.push_back(line.substr(line.find("main():1700 ")));
  return lines;
}

TEST(ChangeQueue, EachChangeOfTheSeriesIsToldInOrderWithItsLine) {
  for (const bool bShowAll : {false, true}) {
    TFakeEnvironment fake;
    TScriptedCommands commands(fake);
    fake.Script = {Up(2), Down(5000), Down(5000), Up(3)};
    fake.Run(bShowAll ? std::vector<std::string>{"gw", "-s"} : std::vector<std::string>{"gw"});
    SCOPED_TRACE(bShowAll ? "-s" : "without -s");
    EXPECT_EQ(commands.Field("VORLIND_STATE"), (std::vector<std::string>{"Up", "Down", "Up"}));
    EXPECT_EQ(commands.Field("VORLIND_PROBE_MS"), (std::vector<std::string>{"2", "5000", "3"}));
    // From the start; then the Up lasted a pause and a probe, the Down two of each.
    EXPECT_EQ(commands.Field("VORLIND_DELTA_MS"), (std::vector<std::string>{"2", "8000", "11003"}));
    EXPECT_EQ(commands.Field("VORLIND_TARGET"), (std::vector<std::string>{"gw", "gw", "gw"}));
    EXPECT_EQ(commands.Field("VORLIND_MESSAGE_ID"),
              (std::vector<std::string>{"20000", "00000", "20000"}));
    EXPECT_TRUE(std::regex_match(commands.Field("VORLIND_TIME")[0],
                                 std::regex(R"(\d{4}-\d\d-\d\dT10:00:00\.002\+01:00)")))
        << commands.Field("VORLIND_TIME")[0];
    EXPECT_EQ(commands.Field("VORLIND_FAILURE"), (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(FailureLines(fake).empty());
  }
}

TEST(ChangeQueue, AFailedProbeIsToldWithItsMessageAndReport) {
  TFakeEnvironment fake;
  TScriptedCommands commands(fake);
  fake.Script = {Fails("Socket Error # 11001\r\nHost not found."), Up(), Up(), Up()};
  fake.Run({"gw"});
  ASSERT_EQ(commands.Started.size(), 2u);
  const auto& failure = commands.Started[0].Variables;
  EXPECT_EQ(failure.at("VORLIND_STATE"), "Failure");
  EXPECT_EQ(failure.at("VORLIND_FAILURE"), "Socket Error # 11001\r\nHost not found.");
  EXPECT_EQ(failure.at("VORLIND_REPORT"), "E!VORLIND-1.xml");
  EXPECT_EQ(failure.at("VORLIND_MESSAGE_ID"), "10000");
  EXPECT_EQ(failure.at("VORLIND_PROBE_MS"), "");
  EXPECT_EQ(failure.at("VORLIND_DELTA_MS"), "");
  EXPECT_EQ(commands.Started[1].Variables.at("VORLIND_STATE"), "Up");
}

TEST(ChangeQueue, ChangesWaitForTheCommandBeforeThemAndTheRunWaitsForTheLast) {
  TFakeEnvironment fake;
  TScriptedCommands commands(fake);
  commands.RunsFor = [](int) { return 9000.0; };  // longer than a probe and its pause
  fake.Script = {Up(), Down(), Up(), Down()};
  fake.Run({"gw"});
  ASSERT_EQ(commands.Started.size(), 4u);
  for (size_t i = 1; i < 4; ++i)
    EXPECT_GE(commands.Started[i].StartMs, commands.Started[i - 1].EndMs);
  EXPECT_EQ(commands.Field("VORLIND_STATE"),
            (std::vector<std::string>{"Up", "Down", "Up", "Down"}));
  EXPECT_EQ(commands.Running(), 0) << "every command ended before the statistics";
  EXPECT_NE(fake.Transcript.rfind("Ping statistics"), std::string::npos);
}

struct TEndCase {
  const char* Name;
  platform::TChildStatus Ending;
  std::string StartProblem;
  std::string Told;
};

TEST(ChangeQueue, AFailedCommandIsACaughtFailureThatStartsNone) {
  const TEndCase cases[] = {
      {"exit", {false, true, 3, 0}, "", "exited with code 3."},
      {"signal", {false, false, 0, 15}, "", "was ended by signal 15."},
      {"start",
       {},
       "Resource temporarily unavailable",
       "could not be started: Resource temporarily unavailable."},
  };
  for (const TEndCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeEnvironment fake;
    TScriptedCommands commands(fake);
    commands.Ending = c.Ending;
    commands.StartProblem = c.StartProblem;
    fake.Script = {Up(), Up(), Up(), Up()};
    fake.Run({"gw"});
    const std::string message = "The command of VORLIND_EXEC for message 00000 " + c.Told;
    EXPECT_EQ(FailureLines(fake), (std::vector<std::string>{"main():1700 " + message}));
    ASSERT_EQ(fake.Reports.size(), 1u);
    EXPECT_EQ(fake.Reports[0].Trace, 1700);
    EXPECT_EQ(fake.Reports[0].Message, message);
    EXPECT_EQ(fake.Reports[0].ClassName, "ECommandFailed");
    ASSERT_GE(fake.Posts.size(), 2u);
    EXPECT_EQ(fake.Posts.end()[-2].ID, 10000) << "the failure, before the stop message";
    EXPECT_EQ(commands.Started.size(), c.StartProblem.empty() ? 1u : 0u);
  }
}

// The failed command is reported before the failed probe's message is
// looked at for the socket that cannot be allocated.
TEST(ChangeQueue, AFailedCommandLeavesTheEndOfAContinuousSeriesWithoutSocket) {
  TFakeEnvironment fake;
  TScriptedCommands commands(fake);
  commands.StartProblem = "No such file or directory";
  for (int probe = 0; probe < 4; ++probe) fake.Script.push_back(Fails("Cannot allocate socket."));
  fake.FakeClock.AfterSleep = [&fake] {
    if (fake.EchoHosts.size() > 4) throw EFakeFailure("the series went on");
  };
  fake.Run({"gw", "-t"});
  EXPECT_EQ(fake.EchoHosts.size(), 4u);
  EXPECT_EQ(FailureLines(fake).size(), 4u);
}

TEST(ChangeQueue, OneThatOutlastsItsTimeOutIsEndedAtTheNextTurn) {
  TFakeEnvironment fake;
  TScriptedCommands commands(fake, "2");
  commands.RunsFor = [](int) { return -1.0; };
  fake.Script = {Up(), Up(), Up(), Up()};
  fake.Run({"gw"});
  ASSERT_EQ(commands.Started.size(), 1u);
  EXPECT_EQ(commands.Ended, 1);
  const double ranMs = commands.Started[0].EndMs - commands.Started[0].StartMs;
  EXPECT_GE(ranMs, 2000);
  EXPECT_LE(ranMs, 2000 + TChangeHook::HookPollMs);
  EXPECT_EQ(FailureLines(fake),
            (std::vector<std::string>{"main():1700 The command of VORLIND_EXEC for message "
                                      "00000 still ran after 2 s; it was ended with its process "
                                      "group."}));
}

// The first command runs until the 20 changes and the failure are in: of the
// 20 behind it the last 16 wait and run, and the drop is told when it begins and, with
// its count, once none waits.
TEST(ChangeQueue, TheQueueKeepsTheLatestChangesUpToItsBound) {
  TFakeEnvironment fake;
  TScriptedCommands commands(fake, "120");
  for (int probe = 0; probe < 20; ++probe) fake.Script.push_back(probe % 2 ? Down(1) : Up(1));
  fake.Script.push_back(Fails("Cannot allocate socket."));  // ends the series
  commands.RunsFor = [](int n) { return n == 1 ? 70000.0 : 1.0; };
  fake.Run({"gw", "-t"});
  ASSERT_EQ(commands.Started.size(), 17u);
  std::vector<std::string> states = commands.Field("VORLIND_STATE");
  EXPECT_EQ(states.front(), "Up");
  EXPECT_EQ(states.back(), "Failure") << "the latest change is never the one dropped";
  EXPECT_EQ(states[1], "Down") << "changes 2 to 5 were dropped, the 6th is the next";
  EXPECT_EQ(commands.Started[1].Variables.at("VORLIND_SEQUENCE"), "00000")
      << "the fake posts advance no sequence";
  const std::string& out = fake.Transcript;
  const std::string told =
      "Changes come faster than the command of VORLIND_EXEC ends: 16 wait, and each further one "
      "drops the oldest. This is told once until none waits.\r\n";
  EXPECT_NE(out.find(told), std::string::npos);
  EXPECT_EQ(out.find(told), out.rfind(told));
  EXPECT_NE(out.find("4 changes were dropped without running the command of VORLIND_EXEC.\r\n"),
            std::string::npos)
      << out;
}

TEST(ChangeQueue, TimesAreLocalWithTheirOffset) {
  const double time = EncodeDateTime({2027, 1, 3, 1, 40, 9, 7});
  EXPECT_EQ(IsoDateTime(time, 60), "2027-01-03T01:40:09.007+01:00");
  EXPECT_EQ(IsoDateTime(time, 0), "2027-01-03T01:40:09.007+00:00");
  EXPECT_EQ(IsoDateTime(time, -330), "2027-01-03T01:40:09.007-05:30");
}

TEST(ChangeQueue, WithoutTheSettingNothingStartsAndABadTimeOutIsTold) {
  TFakeEnvironment plain;
  TScriptedCommands unused(plain);
  plain.Settings.erase(ExecVariable);
  plain.Run({"gw"});
  EXPECT_TRUE(unused.Started.empty());
  EXPECT_EQ(plain.FakeClock.Sleeps, (std::vector<uint32_t>{3000, 3000, 3000, 3000}));

  TFakeEnvironment fake;
  TScriptedCommands commands(fake, "0");
  fake.Run({"gw"});
  EXPECT_NE(fake.Transcript.find("VORLIND_EXEC_TIMEOUT=\"0\" is not a number of seconds from 1 "
                                 "to 86400; commands are ended after 30 s.\r\n"),
            std::string::npos);
  const std::pair<std::string, uint32_t> timeouts[] = {
      {"1", 1}, {"30", 30}, {"86400", 86400}, {"86401", 0}, {"0", 0},
      {"", 0},  {"2s", 0},  {"-5", 0},        {" 5", 0},    {"999999", 0}};
  for (const auto& [text, seconds] : timeouts) EXPECT_EQ(ParseExecTimeout(text), seconds) << text;
}

}  // namespace
