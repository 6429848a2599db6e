// The console program against fakes: command line, console text, the
// link-state bookkeeping, failures, statistics and durations.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeEnvironment.h"
#include "ProgramVersion.h"

namespace {

// The numbers in angle brackets are the colour changes the transcript records between the texts,
// so a comparison with Banner also checks that the run starts in colour 7.
const std::string Banner = "<7>\r\nVorlind v" VORLIND_VERSION "\r\n";
// Compared byte for byte with the transcript, so a change of wording, indent or line end in the
// program's usage text has to be made here as well.
const std::string UsageText =
    "  Usage: Vorlind target_name [-t] [-s]\r\n"
    "    Options:\r\n"
    "    -t Ping the specified host until stopped.\r\n"
    "    -s Show ping statisitis.\r\n";

// What the run printed between the announcement and the statistics.
std::string SeriesText(const TFakeEnvironment& fake) {
  // Both marks have to be found before the offsets are used. The 18 is the length of "bytes of
  // data...\r\n", so the result starts with the first line of the series; the "\r\n" that opens
  // the statistics belongs to the end mark and is left out. A run without statistics gives "(no
  // series)", which equals no expected text.
  const size_t start = fake.Transcript.find("bytes of data...\r\n");
  const size_t end = fake.Transcript.find("\r\n<14>Ping statistics");
  if (start == std::string::npos || end == std::string::npos) return "(no series)";
  return fake.Transcript.substr(start + 18, end - start - 18);
}

// Keeps the order of posting, so comparing the result with a list checks the sequence of messages
// as well as which ones went out.
std::vector<int32_t> PostedIds(const TFakeEnvironment& fake) {
  std::vector<int32_t> ids;
  for (const tSyslogRec& record : fake.Posts) ids.push_back(record.ID);
  return ids;
}

// ---- Command line ------------------------------------------------------------

struct TCommandLineCase {
  // The arguments without the program's name, as Run() takes them too.
  std::vector<std::string> Args;
  std::string Target;
  // The first two are flags left in the state; bShowUsage is what ExamineCommandLine() returns.
  bool bContinuous, bShowAll, bShowUsage;
};

TEST(CommandLine, OptionsTargetAndUsage) {
  // The rows pin down the order of reading. A leading -s or -t is an option and the target comes
  // later; any other first argument is the target, even "-x" or "/?", though these ask for the
  // usage text too. A "?" anywhere in an argument asks for it, as "a?b" shows. Later arguments
  // that are not known, such as "-tx" or "extra", are passed over. Options ignore case, while the
  // target keeps its case and blanks: " Host " stays as it is.
  const TCommandLineCase cases[] = {
      {{}, "", false, false, true},
      {{""}, "", false, false, true},
      {{"host"}, "host", false, false, false},
      {{"host", "-t"}, "host", true, false, false},
      {{"host", "-S", "-T"}, "host", true, true, false},
      {{"host", "-s", "-t"}, "host", true, true, false},
      {{"-T", "host"}, "host", true, false, false},
      {{"-s", "-t", "host"}, "host", true, true, false},
      {{"-s"}, "", false, true, true},
      {{"-t"}, "", true, false, true},
      {{"host", "a?b"}, "host", false, false, true},
      {{"h?st"}, "h?st", false, false, true},
      {{"?"}, "?", false, false, true},
      {{"/?"}, "/?", false, false, true},
      {{"-h"}, "-h", false, false, true},
      {{"-?"}, "-?", false, false, true},
      {{"--HELP", "host"}, "--HELP", false, false, true},
      {{"host", "-H"}, "host", false, false, true},
      {{"host", "--help"}, "host", false, false, true},
      {{"-x", "host"}, "-x", false, false, true},
      {{"-", "host"}, "-", false, false, true},
      {{"host", "/t", "-tx", "extra"}, "host", false, false, false},
      {{"", "host"}, "", false, false, true},
      {{" Host "}, " Host ", false, false, false},
  };
  for (const TCommandLineCase& c : cases) {
    // A new state for each row, because the flags are only checked for their end value and one set
    // by an earlier row would go unnoticed.
    TConsoleState state;
    const bool bShowUsage = ExamineCommandLine(state, c.Args);
    // Starts with a fixed word so that a failure in the row without arguments still has a readable
    // label.
    std::string label = "(none)";
    for (const std::string& arg : c.Args) label += " " + arg;
    EXPECT_EQ(state.Target, c.Target) << label;
    EXPECT_EQ(state.bContinuous, c.bContinuous) << label;
    EXPECT_EQ(state.bShowAll, c.bShowAll) << label;
    EXPECT_EQ(bShowUsage, c.bShowUsage) << label;
  }
}

TEST(StartUp, UsageRunPrintsBannerAndUsageAndPostsTheStartAndStopMessages) {
  TFakeEnvironment fake;
  // The target is valid, yet the request for help wins: exit code 0, and the checks below find no
  // probe and no broadcast.
  EXPECT_EQ(fake.Run({"host", "-?"}), 0);
  EXPECT_EQ(fake.Transcript, Banner + UsageText);
  // ASSERT rather than EXPECT, since the lines below index into Posts and must not run when a
  // message is absent.
  ASSERT_EQ(fake.Posts.size(), 2u);
  EXPECT_EQ(fake.Posts[0].ID, 71001);
  EXPECT_EQ(fake.Posts[0].Msg, "VORLIND.EXE v" VORLIND_VERSION " Started.");
  EXPECT_EQ(fake.Posts[1].ID, 71002);
  EXPECT_EQ(fake.Posts[1].Msg, "VORLIND.EXE v" VORLIND_VERSION " Stopped.");
  EXPECT_TRUE(fake.EchoHosts.empty());
  EXPECT_TRUE(fake.Broadcasts.empty());
  EXPECT_EQ(GlobalSettings.SelfName, "VORLIND");
  EXPECT_EQ(GlobalSettings.Version, VORLIND_VERSION);
}

TEST(StartUp, AnnouncementIsPrintedWithTheTimeOfDayAndBroadcastWithout) {
  TFakeEnvironment series;
  // One scripted failure is enough here, because only the text before the first probe is compared.
  series.Script = {Fails("Cannot allocate socket.")};
  series.Run({"Target.Example"});
  const std::string expected =
      Banner + "10:00:00 pinging Target.Example with 96 bytes of data...\r\n";
  // Only the beginning is compared; the failure line, the later probes and the statistics follow
  // it.
  EXPECT_EQ(series.Transcript.substr(0, expected.size()), expected);
  ASSERT_EQ(series.Broadcasts.size(), 1u);
  EXPECT_EQ(series.Broadcasts[0].first, "pinging Target.Example with 96 bytes of data...");
  EXPECT_EQ(series.Broadcasts[0].second, "main():600");
  // Four probes although the first could not get a socket: without -t that failure does not
  // shorten the series, and the fake goes on answering once its script is used up.
  EXPECT_EQ(series.EchoHosts, std::vector<std::string>(4, "Target.Example"));
}

TEST(StartUp, TheSyslogServerSettingGoesIntoTheSettingsOrIsToldOnce) {
  struct TCase {
    std::string Setting, Host;
    int32_t Port;
    bool bTold;
  };
  const TCase cases[] = {
      {"", "", 514, false},
      {"logs.example.net", "logs.example.net", 514, false},
      {"192.0.2.7:1514", "192.0.2.7", 1514, false},
      {"192.0.2.7:0", "", 514, true},
      {"192.0.2.7:syslog", "", 514, true},
      {"[2001:db8::1]:514", "", 514, true},
      {"logs.invalid:1514", "logs.invalid", 1514, true},
  };
  for (const TCase& c : cases) {
    TFakeEnvironment fake;
    fake.Settings[SyslogServerVariable] = c.Setting;
    // A stale value shows that the run sets the host in each case, also when the setting is empty
    // or refused; without it an untouched field could pass for a cleared one.
    GlobalSettings.SyslogHost = "left over";
    fake.Run({"host", "?"});
    EXPECT_EQ(GlobalSettings.SyslogHost, c.Host) << c.Setting;
    EXPECT_EQ(GlobalSettings.SyslogPort, c.Port) << c.Setting;
    // An empty expected host selects the text for a malformed setting, a filled one the text for a
    // name that does not resolve. It is built for each row but only expected where bTold is set.
    const std::string told =
        "VORLIND_SYSLOG=\"" + c.Setting +
        (c.Host.empty() ? "\" is not host or host:port with a port from 1 to 65535; "
                          "syslog messages are broadcast.\r\n"
                        : "\" names a host that does not resolve; each syslog message that "
                          "cannot be sent to it is reported.\r\n");
    // The whole transcript is compared, which fixes the place of the notice between banner and
    // usage text and shows that it comes once.
    EXPECT_EQ(fake.Transcript, Banner + (c.bTold ? told : "") + UsageText) << c.Setting;
    EXPECT_EQ(fake.Posts.size(), 2u) << "the run goes on: " << c.Setting;
  }
  // GlobalSettings is shared by all tests in the process and the last row leaves "logs.invalid" in
  // it, so it is cleared for the tests that follow.
  GlobalSettings.SyslogHost.clear();
}

// ---- The link-state table ----------------------------------------------------

struct TSeriesCase {
  const char* Name;
  std::vector<std::string> Args;
  std::vector<TScriptedEcho> Script;
  std::string Lines;  // what is printed between announcement and statistics
  // The complete list of message IDs in order, with 71001 for the start and 71002 for the stop
  // around those of the series.
  std::vector<int32_t> Posts;
  // The number sent is not a field because each row makes four probes. Failed probes are in
  // neither of these two, so their sum can be below four.
  int64_t Received, Lost;
};

// The library reads through the run's environment while the run lasts: the
// computer's name of every message and the clock of the reports are the run's.
TEST(StartUp, TheRunsEnvironmentIsTheLibrarysForTheRun) {
  TFakeEnvironment fake;
  fake.HostName = "gw-watch";
  fake.FakeClock.Tick = 123456;
  std::vector<bool> inForce;
  std::vector<int64_t> ticks;
  // Called in the course of each probe, which is the only point where the test can look at the
  // library's environment while Run() is still active. The captured vectors are locals that
  // outlive the run.
  fake.DuringEcho = [&](int) {
    // The addresses are compared, so an equal copy of the fake would not pass.
    inForce.push_back(&LibraryEnvironment() == &fake);
    tMachineUpTime upTime;
    MachineUpTime(upTime);
    ticks.push_back(upTime.Ticks);
  };
  fake.Run({"gw"});
  EXPECT_EQ(GlobalSettings.HostName, "gw-watch");
  EXPECT_EQ(inForce, std::vector<bool>(4, true));
  EXPECT_EQ(ticks.front(), 123456);
  EXPECT_NE(&LibraryEnvironment(), &fake) << "in force after the run";
  // Puts back the defaults, as the computer's name "gw-watch" would otherwise stay in the shared
  // settings for later tests.
  GlobalSettings = tGlobalSettings{};
}

TEST(ProbeSeries, LinkStateTable) {
  // Colour, hour and minute that start an Up line and a Down line; each row adds the seconds. The
  // end piece holds the return to colour 7.
  const std::string h = "<10>10:00:", d = "<12>10:00:", n = "\r\n<7>";
  // The times add up from the probes and the 3 s pause after each completed one. In "up up down
  // up" the first reply comes at 0.02 s, the third probe starts at 6.04 s and gives up 5 s later,
  // so the line says 11 s and a delta of 11 s; the last reply at 14.06 s gives 3 s. With -s a
  // repeated state is printed but the delta still counts from the last change: Down at 5 s and 13
  // s gives 8 s, and Up at 16 s gives 11 s.
  const TSeriesCase cases[] = {
      {"first up",
       {"h"},
       {Up(20), Up(20), Up(20), Up(20)},
       h + "00 h is Up. Bytes Rx=72. Time=20ms. Link change delta=0s." + n,
       {71001, 20000, 71002},
       4,
       0},
      {"first up, every probe",
       {"h", "-s"},
       {Up(20), Up(20), Up(20), Up(20)},
       h + "00 h is Up. Bytes Rx=72. Time=20ms. Link change delta=0s." + n + h +
           "03 h is Up. Bytes Rx=72. Time=20ms. Link change delta=03s." + n + h +
           "06 h is Up. Bytes Rx=72. Time=20ms. Link change delta=06s." + n + h +
           "09 h is Up. Bytes Rx=72. Time=20ms. Link change delta=09s." + n,
       {71001, 20000, 20000, 20000, 20000, 71002},
       4,
       0},
      {"first down",
       {"h"},
       {Down(), Down(), Down(), Down()},
       d + "05 h is Down. Time=5,000ms. Link change delta=05s." + n,
       {71001, 0, 71002},
       0,
       4},
      {"up up down up",
       {"h"},
       {Up(20), Up(20), Down(), Up(20)},
       h + "00 h is Up. Bytes Rx=72. Time=20ms. Link change delta=0s." + n + d +
           "11 h is Down. Time=5,000ms. Link change delta=11s." + n + h +
           "14 h is Up. Bytes Rx=72. Time=20ms. Link change delta=03s." + n,
       {71001, 20000, 0, 20000, 71002},
       3,
       1},
      {"down down with -s",
       {"h", "-s"},
       {Down(), Down(), Up(20), Up(20)},
       d + "05 h is Down. Time=5,000ms. Link change delta=05s." + n + d +
           "13 h is Down. Time=5,000ms. Link change delta=08s." + n + h +
           "16 h is Up. Bytes Rx=72. Time=20ms. Link change delta=11s." + n + h +
           "19 h is Up. Bytes Rx=72. Time=20ms. Link change delta=03s." + n,
       {71001, 0, 0, 20000, 20000, 71002},
       2,
       2},
      {"first probe fails, the second counts as first",
       {"h"},
       {Fails("boom"), Down(), Down(), Down()},
       "<12>main():800 boom" + n + d + "05 h is Down. Time=5,000ms. Link change delta=05s." + n,
       {71001, 10000, 0, 71002},
       0,
       3},
  };
  for (const TSeriesCase& c : cases) {
    TFakeEnvironment fake;
    fake.Script.assign(c.Script.begin(), c.Script.end());
    fake.Run(c.Args);
    EXPECT_EQ(SeriesText(fake), c.Lines) << c.Name;
    EXPECT_EQ(PostedIds(fake), c.Posts) << c.Name;
    // Sent is 4 in each row, also where the first probe failed: a failed probe counts as sent but
    // as neither received nor lost.
    EXPECT_NE(fake.Transcript.find("Sent = 4, Received = " + std::to_string(c.Received) +
                                   ", Lost = " + std::to_string(c.Lost)),
              std::string::npos)
        << c.Name;
  }
}

// One probe's observation: what it prints and posts, and what it leaves
// for the next probe. Times in seconds from the steady clock's 1000 days.
TEST(ProbeSeries, ObservationTable) {
  // Steady times are in days, so five seconds become 1000 + 5/86400.
  const auto at = [](double seconds) { return 1000.0 + seconds / 86400.0; };
  // A round trip is in days as well; this is the 20 ms that the lines show.
  const double probeDays = 20 / MillisecondsPerDay;
  // Each probe is observed at second 5, so the delta is 5 minus the second in Before: a change at
  // 2 gives 3 s, one at -3600 gives 3605 s or 01h00m05s, and one eight days back gives
  // 1w1d00h00m05s. Only a change moves LastChangeTime to 5; a repeated state keeps the 2. The
  // first probe always counts as a change, even when it finds the link down as the initial state
  // had it.
  const struct {
    const char* Name;
    // The state before the probe: whether none has completed yet, whether the link was up, and the
    // time of the last change.
    TLinkState Before;
    TProbeResult Probe;
    bool bShowAll;
    TLinkState After;
    // Says only whether the line goes to the console. StateLine and SyslogId are filled in either
    // way, as the row "no change, not shown" checks.
    bool bPrintLine;
    const char* Line;
    int32_t SyslogId;
  } cases[] = {
      {"first probe up", {true, false, at(0)}, {true, 72, probeDays}, false,
       {false, true, at(5)}, true, "h is Up. Bytes Rx=72. Time=20ms. Link change delta=05s.", 20000},
      {"first probe down, though the link was taken for down", {true, false, at(0)},
       {false, 0, 5000 / MillisecondsPerDay}, false, {false, false, at(5)}, true,
       "h is Down. Time=5,000ms. Link change delta=05s.", 0},
      {"no change, not shown", {false, true, at(2)}, {true, 72, probeDays}, false,
       {false, true, at(2)}, false, "h is Up. Bytes Rx=72. Time=20ms. Link change delta=03s.", 20000},
      {"no change, shown with -s", {false, false, at(2)}, {false, 0, probeDays}, true,
       {false, false, at(2)}, true, "h is Down. Time=20ms. Link change delta=03s.", 0},
      {"up to down: the delta is how long the link was up", {false, true, at(-3600)},
       {false, 0, probeDays}, false, {false, false, at(5)}, true,
       "h is Down. Time=20ms. Link change delta=01h00m05s.", 0},
      {"down to up, as the reply's bytes", {false, false, at(-8 * 86400.0)}, {true, 92, probeDays},
       true, {false, true, at(5)}, true,
       "h is Up. Bytes Rx=92. Time=20ms. Link change delta=1w1d00h00m05s.", 20000},
  };
  for (const auto& c : cases) {
    const TProbeObservation seen = ObserveProbe(c.Before, c.Probe, "h", c.bShowAll, at(5));
    EXPECT_EQ(seen.Link.bFirstProbe, c.After.bFirstProbe) << c.Name;
    EXPECT_EQ(seen.Link.bLinkUp, c.After.bLinkUp) << c.Name;
    // The times are sums of fractions of a day, so the comparison allows for the last bits of
    // rounding.
    EXPECT_DOUBLE_EQ(seen.Link.LastChangeTime, c.After.LastChangeTime) << c.Name;
    EXPECT_EQ(seen.bPrintLine, c.bPrintLine) << c.Name;
    EXPECT_EQ(seen.StateLine, c.Line) << c.Name;
    EXPECT_EQ(seen.SyslogId, c.SyslogId) << c.Name;
  }
}

TEST(ProbeSeries, PostsTheStateLineThatItPrints) {
  TFakeEnvironment fake;
  fake.Script = {Up(20), Down(), Down(), Down()};
  fake.Run({"h"});
  // Start, Up, Down and stop. The two further Down probes repeat the state and post nothing.
  ASSERT_EQ(fake.Posts.size(), 4u);
  // The posted text is the printed line without colour and time of day.
  EXPECT_EQ(fake.Posts[1].Msg, "h is Up. Bytes Rx=72. Time=20ms. Link change delta=0s.");
  // The reply came at 0.02 s and the Down at 8.02 s, after the 3 s pause and the 5 s wait, hence 8
  // s.
  EXPECT_EQ(fake.Posts[2].Msg, "h is Down. Time=5,000ms. Link change delta=08s.");
}

TEST(ProbeSeries, EveryCompletedProbeIsFollowedByThePause) {
  TFakeEnvironment fake;
  fake.Run({"h"});
  // Four pauses for four probes: the last one is followed by a pause too, before the statistics.
  EXPECT_EQ(fake.FakeClock.Sleeps, std::vector<uint32_t>(4, 3000));
}

TEST(ProbeSeries, AContinuousSeriesRunsUntilTheSocketCannotBeAllocated) {
  TFakeEnvironment fake;
  // The last entry is needed to end the test, since a series with -t has no count to stop at.
  fake.Script = {Up(), Up(), Up(), Up(), Up(), Up(), Fails("Cannot allocate socket.")};
  fake.Run({"h", "-t"});
  EXPECT_EQ(fake.EchoHosts.size(), 7u);
  // One pause fewer than probes, because the failure that ends the series is not followed by one.
  EXPECT_EQ(fake.FakeClock.Sleeps, std::vector<uint32_t>(6, 3000));
  // The failed seventh probe raises Sent but not Lost, so Received and Lost add up to 6.
  EXPECT_NE(fake.Transcript.find("Sent = 7, Received = 6, Lost = 0"), std::string::npos);
}

// ---- Failed probes -----------------------------------------------------------

TEST(ProbeFailure, IsPrintedPostedAndReported) {
  TFakeEnvironment fake;
  // The message spans two lines to show that it passes through print, post and report unchanged.
  const std::string message = "Socket Error # 11001\r\nHost not found.";
  fake.Script = {Fails(message), Fails(message), Fails(message), Fails(message)};
  fake.Run({"nowhere"});
  const std::string line = "<12>main():800 Socket Error # 11001\r\nHost not found.\r\n<7>";
  // Four equal failures give four lines; unlike a repeated link state, a repeated failure is not
  // held back.
  EXPECT_EQ(SeriesText(fake), line + line + line + line);
  EXPECT_TRUE(fake.FakeClock.Sleeps.empty()) << "failed probes of a short series follow at once";
  EXPECT_NE(fake.Transcript.find("Sent = 4, Received = 0, Lost = 0 (0.00% loss)"),
            std::string::npos);
  // Start, four failures and stop.
  ASSERT_EQ(fake.Posts.size(), 6u);
  EXPECT_EQ(fake.Posts[1].ID, 10000);
  EXPECT_EQ(fake.Posts[1].Msg, message);
  ASSERT_EQ(fake.Reports.size(), 4u);
  // The last of the four is taken, which shows that Count is still 0 after equal reports before
  // it.
  const tExceptionRec& report = fake.Reports[3];
  EXPECT_EQ(report.Function, "main()");
  EXPECT_EQ(report.ClassName, "EFakeFailure");
  EXPECT_EQ(report.Message, message);
  EXPECT_EQ(report.Trace, 800);
  EXPECT_EQ(report.Notes, "clinet.host='nowhere'");
  EXPECT_FALSE(report.bBeep);
  EXPECT_EQ(report.Count, 0);
}

TEST(ProbeFailure, NoRawSocketRightEndsAContinuousSeriesAfterFourProbes) {
  TFakeEnvironment fake;
  // The socket failure takes away the endless part of the run but not the first four probes. Once
  // a series is past four, as in AContinuousSeriesRunsUntilTheSocketCannotBeAllocated, the same
  // failure ends it at once.
  fake.Script.assign(4, Fails("Cannot allocate socket."));
  fake.Run({"h", "-t"});
  EXPECT_EQ(fake.EchoHosts.size(), 4u);
  // No pauses even with -t, in contrast to other failures in a continuous series.
  EXPECT_TRUE(fake.FakeClock.Sleeps.empty());
}

TEST(ProbeFailure, AContinuousSeriesPausesAfterAFailedProbe) {
  TFakeEnvironment fake;
  const TScriptedEcho unresolved = Fails("Socket Error # 11001\r\nHost not found.");
  // A name that does not resolve must not end the series, neither at its start nor after a reply.
  // Only the socket failure at the end does.
  fake.Script = {unresolved, unresolved, unresolved, Up(), unresolved,
                 Fails("Cannot allocate socket.")};
  fake.Run({"h", "-t"});
  EXPECT_EQ(fake.EchoHosts.size(), 6u);
  // One pause after each of the first five probes, failed or not. Without it a name that cannot be
  // resolved would be retried with no wait in between, for as long as the series lasts.
  EXPECT_EQ(fake.FakeClock.Sleeps, std::vector<uint32_t>(5, 3000));
}

// ---- Statistics and the fatal handler ------------------------------------------

struct TStatisticsCase {
  int64_t Sent, Received, Lost;
  const char* Loss;
};

TEST(Statistics, CountersAndLoss) {
  // The loss is Lost out of Sent, not out of the completed probes. Four failed probes give 0.00,
  // one lost of three sent gives 33.33, and 567 of 1234567 is 0.0459 percent, rounded to 0.05. The
  // large row also shows that counters have no thousands separators, unlike the milliseconds.
  const TStatisticsCase cases[] = {
      {4, 4, 0, "0.00"}, {4, 3, 1, "25.00"}, {4, 0, 4, "100.00"},
      {4, 0, 0, "0.00"}, {3, 0, 1, "33.33"}, {1234567, 1234000, 567, "0.05"},
  };
  for (const TStatisticsCase& c : cases) {
    TFakeEnvironment fake;
    TConsoleState state;
    state.Target = "h";
    state.Sent = c.Sent;
    state.Received = c.Received;
    state.Lost = c.Lost;
    WriteStatistics(state, fake);
    const std::string expected = "\r\n<14>Ping statistics for h:\r\n    Packets: Sent = " +
                                 std::to_string(c.Sent) + ", Received = " +
                                 std::to_string(c.Received) + ", Lost = " +
                                 std::to_string(c.Lost) + " (" + c.Loss + "% loss)\r\n";
    // Only the beginning is compared, as the round trip block can follow when replies were
    // received.
    EXPECT_EQ(fake.Transcript.substr(0, expected.size()), expected);
    // This step number is what the last handler prints if a write in the statistics fails.
    EXPECT_EQ(state.LogRec.Trace, 1700);
    // Whatever came in between, the text ends by going back to colour 7.
    EXPECT_EQ(fake.Transcript.substr(fake.Transcript.size() - 3), "<7>");
  }
}

TEST(Statistics, RoundTripBlockOnlyWhenAProbeGotAReply) {
  TFakeEnvironment fake;
  // The average is (10 + 1500 + 20) / 3 = 510 ms: the lost probe's waiting time enters neither the
  // sum nor the count, nor the maximum.
  fake.Script = {Up(10), Down(), Up(1500), Up(20)};
  fake.Run({"h"});
  EXPECT_NE(fake.Transcript.find("Lost = 1 (25.00% loss)\r\n"
                                 "Approximate round trip time in milli-seconds:\r\n"
                                 "    Minimum = 10ms, Maxiumum = 1,500ms, Average = 510ms\r\n<7>"),
            std::string::npos);

  TFakeEnvironment none;
  none.Script = {Down(), Down(), Down(), Down()};
  none.Run({"h"});
  EXPECT_EQ(none.Transcript.find("Approximate"), std::string::npos);
}

TEST(FatalError, AFailureDuringTheStatisticsLeavesTheConsoleYellow) {
  TFakeEnvironment fake;
  // A write whose text contains this fails. The heading of the statistics has been written by then
  // and colour 14 is set.
  fake.FailWriteContaining = "    Packets:";
  EXPECT_EQ(fake.Run({"h"}), 0);
  // There is no colour change between heading and "Exception!", so the handler writes in the
  // colour it finds.
  const std::string tail =
      "<14>Ping statistics for h:\r\n"
      "Exception!\r\nWrite failed LogRec.Trace=1700\r\nTry running as admin.\r\n" VORLIND_VERSION "\r\n";
  ASSERT_GE(fake.Transcript.size(), tail.size());
  EXPECT_EQ(fake.Transcript.substr(fake.Transcript.size() - tail.size()), tail);
  ASSERT_FALSE(fake.Reports.empty());
  EXPECT_EQ(fake.Reports.back().Function, "main()");
  EXPECT_EQ(fake.Reports.back().ClassName, "EFakeFailure");
  EXPECT_EQ(fake.Reports.back().Message, "Write failed");
  EXPECT_EQ(fake.Reports.back().Trace, 1700);
}

TEST(FatalError, AFailureInsideTheProbeFailureHandlerReachesTheLastHandler) {
  TFakeEnvironment fake;
  fake.Script = {Fails("boom")};
  // Hits the line that the probe's own failure handler prints, so the second failure arises inside
  // the first one's handling.
  fake.FailWriteContaining = "main():800";
  EXPECT_EQ(fake.Run({"h"}), 0);
  // Colour 12 was set before the write failed and stays for the fatal text; the step is still 800,
  // that of the probe.
  EXPECT_NE(fake.Transcript.find("<12>Exception!\r\nWrite failed LogRec.Trace=800\r\n"),
            std::string::npos);
  // The run is given up at once: no second probe and no statistics.
  EXPECT_EQ(fake.EchoHosts.size(), 1u);
  EXPECT_EQ(fake.Transcript.find("Ping statistics"), std::string::npos);
}

// Before the self name is set no report is made; the run still ends in the
// last handler with exit code 0, with the start-up's step number.
TEST(FatalError, AFailureDuringTheStartUpReachesTheLastHandler) {
  TFakeEnvironment fake;
  fake.FailWriteContaining = "Vorlind v";
  EXPECT_EQ(fake.Run({"h"}), 0);
  // The colour and the empty line before the name are in the transcript, since they are written
  // ahead of the text that fails.
  EXPECT_EQ(fake.Transcript,
            "<7>\r\nException!\r\nWrite failed LogRec.Trace=100\r\nTry running as admin.\r\n"
            VORLIND_VERSION "\r\n");
  // Not even a stop message: the failure comes before the start is posted.
  EXPECT_TRUE(fake.Posts.empty());
  EXPECT_TRUE(fake.EchoHosts.empty());
}

// ---- The stop message ---------------------------------------------------------

const std::string StoppedText = "VORLIND.EXE v" VORLIND_VERSION " Stopped.";

size_t CountOf(const std::vector<int32_t>& ids, int32_t id) {
  return static_cast<size_t>(std::count(ids.begin(), ids.end(), id));
}

// However a run that posted its start ends, its last message is the stop,
// posted once; the console shows nothing of it.
TEST(StopMessage, EndsEveryRunThatPostedItsStart) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<TScriptedEcho> Script;
    // The text whose write is to fail, or nullptr for a run in which no write fails.
    const char* FailWriteContaining;
  };
  const TCase cases[] = {
      {"a four-probe series, after its statistics", {"h"}, {Up(), Down(), Up(), Up()}, nullptr},
      {"a continuous series without a socket",
       {"h", "-t"},
       {Up(), Fails("Cannot allocate socket.")},
       nullptr},
      {"the usage text", {"-?"}, {}, nullptr},
      {"a fatal error in the statistics", {"h"}, {}, "    Packets:"},
      {"a fatal error in a failed probe's handling", {"h"}, {Fails("boom")}, "main():800"},
  };
  for (const TCase& c : cases) {
    TFakeEnvironment fake;
    fake.Script.assign(c.Script.begin(), c.Script.end());
    fake.FailWriteContaining = c.FailWriteContaining;
    EXPECT_EQ(fake.Run(c.Args), 0) << c.Name;
    const std::vector<int32_t> ids = PostedIds(fake);
    // Counting finds a second stop message, and the check of the last post below finds one that is
    // followed by something else. Neither would do alone.
    EXPECT_EQ(CountOf(ids, 71002), 1u) << c.Name;
    ASSERT_FALSE(fake.Posts.empty()) << c.Name;
    EXPECT_EQ(fake.Posts.back().ID, 71002) << c.Name;
    EXPECT_EQ(fake.Posts.back().Msg, StoppedText) << c.Name;
    EXPECT_EQ(fake.Transcript.find("Stopped"), std::string::npos) << c.Name;
  }
}

// What the run keeps ready for a request to stop, and how many messages
// it had posted then.
struct TKeepingEnvironment final : TFakeEnvironment {
  void KeepStopMessage(const tSyslogRec& record) override {
    Kept.push_back(record);
    // Taken at the moment of the call, because after the run Posts no longer tells which came
    // first.
    PostsBefore.push_back(Posts.size());
  }
  std::vector<tSyslogRec> Kept;
  std::vector<size_t> PostsBefore;
};

TEST(StopMessage, IsKeptReadyBeforeTheStartIsPosted) {
  TKeepingEnvironment fake;
  fake.Run({"h"});
  ASSERT_EQ(fake.Kept.size(), 1u);
  // A request to stop that comes right after the start is posted then already finds the message.
  EXPECT_EQ(fake.PostsBefore[0], 0u);
  EXPECT_EQ(fake.Kept[0].ID, 71002);
  EXPECT_EQ(fake.Kept[0].Msg, StoppedText);
  EXPECT_EQ(fake.Posts.back().Msg, StoppedText) << "and posted as it was kept";
}

// ---- Marks ------------------------------------------------------------------------

// A run with VORLIND_MARK whose posts are recorded with the second of the
// steady clock at which each went out.
struct TMarkedEnvironment final : TFakeEnvironment {
  // Replaces the recording of the base, so it has to fill Posts itself; both vectors grow together
  // and Seconds[i] belongs to Posts[i].
  void PostSyslog(const tSyslogRec& record) override {
    Posts.push_back(record);
    Seconds.push_back(FakeClock.ElapsedMs / 1000.0);
  }
  std::vector<double> Seconds;
};

struct TMarkedRun {
  // Set in the constructor because the run reads the setting at its start.
  explicit TMarkedRun(const std::string& interval) { Fake.Settings["VORLIND_MARK"] = interval; }
  // The seconds of the marks posted.
  std::vector<double> Marks() const {
    std::vector<double> marks;
    for (size_t i = 0; i < Fake.Posts.size(); ++i)
      if (Fake.Posts[i].ID == 60000) marks.push_back(Fake.Seconds[i]);
    return marks;
  }
  TMarkedEnvironment Fake;
};

// Commands that end at once with status 0, counted.
struct TCountedCommands final : TFakeCommands {
  // Numbers the children from 1 and keeps the count in Started, so the count is also the number of
  // the last one.
  platform::TChildId Start(const std::string&, const std::vector<std::string>&,
                           std::string&) override {
    return static_cast<platform::TChildId>(++Started);
  }
  platform::TChildStatus Poll(platform::TChildId) override { return {false, true, 0, 0}; }
  platform::TChildStatus End(platform::TChildId) override { return {false, true, 0, 0}; }
  size_t Started = 0;
};

// Probes of 1 ms every 3 s: -t alone posts only the first line (at 0.001 s),
// so a mark comes 10 s after the last post, each mark counting as one; -s
// and changes post within every 10 s, and no mark comes.
TEST(Marks, ComeAfterTheIntervalOfSilenceAndNeverWhileLinesArePosted) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<TScriptedEcho> Script;
    std::vector<double> Marks;
  };
  // Nine probes, one every 3.001 s, end in a socket failure at about 27 s. That leaves room for
  // marks at 10.001 s and 20.001 s but not for a third at 30.001 s.
  const std::vector<TScriptedEcho> upsFor25s(9, Up());
  const std::vector<TScriptedEcho> changes = {Up(), Down(1), Up(), Down(1), Up(), Down(1), Up()};
  const TCase cases[] = {
      {"silence", {"h", "-t"}, upsFor25s, {10.001, 20.001}},
      {"every probe posted", {"h", "-t", "-s"}, upsFor25s, {}},
      {"changes", {"h", "-t"}, changes, {}},
  };
  for (const TCase& c : cases) {
    TMarkedRun run("10");
    run.Fake.Script.assign(c.Script.begin(), c.Script.end());
    // Ends the -t series, which would otherwise go on with the fake's own answers.
    run.Fake.Script.push_back(Fails("Cannot allocate socket."));
    run.Fake.Run(c.Args);
    const std::vector<double> marks = run.Marks();
    ASSERT_EQ(marks.size(), c.Marks.size()) << c.Name;
    // The tolerance is far below the 3 s pause. The fourth probe is over at about 9.004 s and the
    // next starts at about 12.004 s, so a mark at 10.001 s has to be posted in the middle of the
    // pause, not at its end.
    for (size_t i = 0; i < marks.size(); ++i) EXPECT_NEAR(marks[i], c.Marks[i], 0.0015) << c.Name;
  }
}

// Any post restarts the interval: two marks in the silence after the first
// line, then the Down line at 29 s, the Up at 32 s and a failure at 38 s,
// a mark 10 s after that, and the failure that ends the run.
TEST(Marks, TheIntervalRestartsAfterEveryPost) {
  TMarkedRun run("10");
  std::vector<TScriptedEcho> script(9, Up());                          // probes at 0, 3, ... 24 s
  script.push_back(Down(2000));                                        // 27 to 29 s
  script.insert(script.end(), 2, Up());                                // 32 and 35 s
  script.push_back(Fails("Socket Error # 11001\r\nHost not found."));  // 38 s
  script.insert(script.end(), 5, Up());                                // 41 ... 53 s
  script.push_back(Fails("Cannot allocate socket."));
  run.Fake.Script.assign(script.begin(), script.end());
  run.Fake.Run({"h", "-t"});
  // The Down line at 29 s comes before the mark due at 30 s and puts it off. The Up at 35 s
  // repeats the state, posts nothing and so restarts nothing. After the mark at 48 s the run ends
  // at about 56 s, before another is due.
  const std::vector<int32_t> expected = {71001, 20000, 60000, 60000, 0,
                                         20000, 10000, 60000, 10000, 71002};
  EXPECT_EQ(PostedIds(run.Fake), expected);
  const std::vector<double> marks = run.Marks();
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_NEAR(marks[0], 10.001, 0.0015);
  EXPECT_NEAR(marks[1], 20.001, 0.0015);
  // Measured from the failure's own post, index 6 in the list above, because the probes'
  // milliseconds shift it a little past 38 s.
  EXPECT_NEAR(marks[2], run.Fake.Seconds[6] + 10, 0.0015) << "after the failure";
}

// A mark tells the state and how long it has lasted as the state lines do,
// and goes to syslog alone: not to the console, the command or the file.
TEST(Marks, TellTheStateAndGoToSyslogAlone) {
  for (const bool bUp : {true, false}) {
    TMarkedRun run("10");
    TCountedCommands commands;
    run.Fake.Settings["VORLIND_TEXTFILE"] = "/srv/prom";
    run.Fake.Settings["VORLIND_EXEC"] = "true";
    run.Fake.Commands = &commands;
    // The mark falls into the pause after the fourth probe, and the socket failure follows at
    // about 12 s.
    run.Fake.Script.assign(4, bUp ? Up(1) : Down(1));  // at 0, 3, 6 and 9 s
    run.Fake.Script.push_back(Fails("Cannot allocate socket."));
    run.Fake.Run({"gw", "-t"});
    const std::vector<int32_t> expected = {71001, bUp ? 20000 : 0, 60000, 10000, 71002};
    ASSERT_EQ(PostedIds(run.Fake), expected) << bUp;
    // Here the delta equals the interval because the state has not changed since the first line,
    // 10 s earlier.
    EXPECT_EQ(run.Fake.Posts[2].Msg, std::string("gw is still ") + (bUp ? "Up" : "Down") +
                                         ". Link change delta=10s. Mark interval=10s.");
    EXPECT_EQ(run.Fake.Transcript.find("still"), std::string::npos);
    // A mark would make it three; the start and stop messages run no command either.
    EXPECT_EQ(commands.Started, 2u) << "the first line and the failure";
    // Five probes, the failed one included. The mark adds no write.
    EXPECT_EQ(run.Fake.FileWrites.size(), 1u + 5) << "before the probes and after each";
  }
}

TEST(Marks, TheSettingIsReadOrToldAfterTheBanner) {
  struct TCase {
    std::string Setting;
    uint32_t Seconds;
  };
  // Both limits are allowed, 10 and 86400. Only plain digits are read: a sign, a blank or a unit
  // makes the whole setting invalid, and 0 seconds then stands for no marks.
  const TCase cases[] = {{"", 0},     {"10", 10},   {"300", 300}, {"86400", 86400}, {"9", 0},
                         {"0", 0},    {"86401", 0}, {"99999", 0}, {"600000", 0},    {"+300", 0},
                         {" 300", 0}, {"300s", 0},  {"5m", 0},    {"-10", 0}};
  for (const TCase& c : cases) {
    EXPECT_EQ(ParseMarkInterval(c.Setting), c.Seconds) << c.Setting;
    TFakeEnvironment fake;
    fake.Settings["VORLIND_MARK"] = c.Setting;
    fake.Run({"h", "?"});
    const std::string told = "VORLIND_MARK=\"" + c.Setting +
                             "\" is not a number of seconds from 10 to 86400; "
                             "no marks are posted.\r\n";
    // An empty setting and a refused one both give 0 seconds, but only the refused one is told.
    const bool bTold = !c.Setting.empty() && c.Seconds == 0;
    EXPECT_EQ(fake.Transcript, Banner + (bTold ? told : "") + UsageText) << c.Setting;
  }
}

// ---- Durations come from the steady clock ------------------------------------------

TEST(Durations, WallClockStepsChangeOnlyTheTimeOfDay) {
  TFakeEnvironment fake;
  const double hour = 1.0 / 24;
  // Probes are numbered from 1. The step forward comes while the second probe is under way, yet
  // its line still says 20 ms.
  fake.DuringEcho = [&](int probe) {
    if (probe == 2) fake.FakeClock.Wall += hour;      // forward in the middle of a probe
    if (probe == 4) fake.FakeClock.Wall -= 2 * hour;  // and back by two
  };
  fake.FakeClock.AfterSleep = [&] {
    // The hook runs after each pause; the count limits the step to the second one, between the
    // second and the third probe.
    if (fake.FakeClock.Sleeps.size() == 2)
      fake.FakeClock.Wall -= hour / 2;  // back between two probes
  };
  fake.Script = {Up(20), Up(20), Down(), Up(20)};
  fake.Run({"h", "-s"});
  // The time of day follows the steps: 11:00:03 after the hour forward, 10:30:11 after half an
  // hour back, 08:30:14 after two hours more. The deltas of 0, 3, 11 and 3 s are those of a run
  // without any steps.
  EXPECT_EQ(SeriesText(fake),
            "<10>10:00:00 h is Up. Bytes Rx=72. Time=20ms. Link change delta=0s.\r\n<7>"
            "<10>11:00:03 h is Up. Bytes Rx=72. Time=20ms. Link change delta=03s.\r\n<7>"
            "<12>10:30:11 h is Down. Time=5,000ms. Link change delta=11s.\r\n<7>"
            "<10>08:30:14 h is Up. Bytes Rx=72. Time=20ms. Link change delta=03s.\r\n<7>");
  EXPECT_NE(fake.Transcript.find("Minimum = 20ms, Maxiumum = 20ms, Average = 20ms"),
            std::string::npos);
}

}  // namespace
