// How the history of a link is put together from the messages of its
// monitor: outages, the monitor's own delta, not-monitored periods and runs.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "HistoryBuilder.h"
#include "HistoryLines.h"

namespace history {
namespace {

using namespace history::test;

class LinkHistoryTest : public ::testing::Test {
 protected:
  THistoryBuilder Builder;

  /// A line given as Copy(...) comes as the input gives a copy from another address.
  void Feed(const std::vector<std::string>& lines) {
    for (const std::string& text : lines) {
      if (text.starts_with(CopyMark))
        Builder.Copied(ParseLogLine(std::string_view(text).substr(CopyMark.size())));
      else
        Builder.Add(ParseLogLine(text));
    }
    Builder.Finish();
  }
  static constexpr std::string_view CopyMark = "copy ";
  static std::string Copy(const std::string& line) { return std::string(CopyMark) + line; }
  const TLinkHistory& Link(const std::string& name = "gw 10.0.0.2") {
    const auto place = Builder.Links().find(name);
    EXPECT_NE(place, Builder.Links().end()) << name;
    return place->second;
  }
  void ExpectChanges(const TLinkHistory& link,
                     const std::vector<std::pair<double, TLinkState>>& expected) {
    ASSERT_EQ(link.Changes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(link.Changes[i].TimeMs, Ms(expected[i].first)) << i;
      EXPECT_EQ(link.Changes[i].State, expected[i].second) << i;
    }
  }
};

using S = TLinkState;

// The Down line at 200 reports a probe of 5 s, so the outage runs from 195 to 216, 21 s. The
// monitor's 16 s agree because they count from line to line, 200 to 216. The last Up adds no
// change but carries the record on to 300.
TEST_F(LinkHistoryTest, AnOutageStartsWithItsFirstUnansweredProbe) {
  Feed({Started(100), At(100.001, "10.0.0.1", "pinging 10.0.0.2 with 96 bytes of data..."),
        Up(100.002, 2, "0s"), Down(200, 3, "01m39s"), Up(216, 4, "16s"), Up(300, 5, "01m24s")});
  const TLinkHistory& link = Link();
  ExpectChanges(link, {{100, S::NotMonitored}, {100.002, S::Up}, {195, S::Down}, {216, S::Up}});
  ASSERT_EQ(link.Outages.size(), 1u);
  EXPECT_EQ(link.Outages[0].StartMs, Ms(195));
  EXPECT_EQ(link.Outages[0].EndMs, Ms(216));
  EXPECT_TRUE(link.Outages[0].bDeltaAgrees);
  const TLinkSummary summary = Summarise(link, INT64_MIN, INT64_MAX);
  EXPECT_EQ(summary.DownMs, 21000);
  EXPECT_EQ(summary.UpMs, 300000 - 100002 - 21000);
  EXPECT_EQ(summary.Outages, 1);
}

TEST_F(LinkHistoryTest, AClockStepOnTheReceiverShowsAsADeltaThatDisagrees) {
  Feed({Started(100), Up(100, 2, "0s"), Down(200, 3, "01m40s"), Up(250, 4, "16s")});
  ASSERT_EQ(Link().Outages.size(), 1u);
  EXPECT_FALSE(Link().Outages[0].bDeltaAgrees);
  EXPECT_EQ(Link().Outages[0].MonitorDeltaS, 16);
  // The longest delta that reads is kept whole.
  const std::string longest = "999999999w999999999d999999999h999999999m999999999s";
  Builder = THistoryBuilder();
  Feed({Started(100), Up(100, 2, "0s"), Down(200, 3, "01m40s"), Up(250, 4, longest)});
  ASSERT_EQ(Link().Outages.size(), 1u);
  EXPECT_EQ(Link().Outages[0].MonitorDeltaS, ParseMonitorDuration(longest));
  EXPECT_EQ(Link().Outages[0].MonitorDeltaS, int64_t{999999999} * (604800 + 86400 + 3600 + 61));
}

// The gap runs from the failure at 150 to the exception notice at 150.2; then the earlier state,
// Up, holds again until 395. Start and first answer share second 100, so no NotMonitored stretch
// precedes Up.
TEST_F(LinkHistoryTest, AFailedProbeIsNotMonitoredAndSilenceAfterItKeepsTheState) {
  Feed({Started(100), Up(100, 2, "0s"), Failure(150, 3),
        Message(150.2, 4, "EXCEPTION:Func=main() Trace=800", 5003), Down(400, 5, "05m00s")});
  ExpectChanges(Link(), {{100, S::Up}, {150, S::NotMonitored}, {150.2, S::Up}, {395, S::Down}});
  const TLinkSummary summary = Summarise(Link(), INT64_MIN, INT64_MAX);
  EXPECT_EQ(summary.NotMonitoredMs, 200);
  EXPECT_EQ(summary.UpMs, 295000 - 200);
}

TEST_F(LinkHistoryTest, FailuresFarApartOrBeforeARestartAreSeparatePeriods) {
  Feed({Started(100), Up(100, 2, "0s"), Failure(150, 3), Failure(150.5, 4), Failure(1000, 5),
        Message(1000.2, 6, "EXCEPTION:Func=main() Trace=800", 5003), Down(2000, 7, "31m35s"),
        Failure(2100, 8), Message(2100.5, 9, "EXCEPTION:Func=main() Trace=800", 5003),
        Started(3000), Up(3000.1, 2, "0s")});
  // The run that failed last ended unseen after its last message, the report.
  ExpectChanges(Link(), {{100, S::Up},
                         {150, S::NotMonitored},
                         {150.5, S::Up},
                         {1000, S::NotMonitored},
                         {1000.2, S::Up},
                         {1995, S::Down},
                         {2100, S::NotMonitored},
                         {3000.1, S::Up}});
}

// A run killed without its stop message ended somewhere after its last
// message: what it knew ends there, and the time to the next run's first
// line is not monitored.
TEST_F(LinkHistoryTest, ARestartWithoutAStopEndsWhatWasKnownAtTheLastMessage) {
  const std::string announcement = "pinging 10.0.0.2 with 96 bytes of data...";
  Feed({Started(100), Up(100, 2, "0s"), Down(200, 3, "01m40s"), Started(230),
        At(230.001, "10.0.0.1", announcement), Failure(230.1, 2), Failure(230.2, 3), Started(260),
        At(260.001, "10.0.0.1", announcement), Up(260.01, 2, "0s")});
  const TLinkHistory& link = Link();
  ExpectChanges(link, {{100, S::Up}, {195, S::Down}, {200, S::NotMonitored}, {260.01, S::Up}});
  ASSERT_EQ(link.Outages.size(), 1u);
  EXPECT_TRUE(link.Outages[0].bCut);
  EXPECT_EQ(link.Outages[0].CutBy, TCutBy::Restart);
  EXPECT_EQ(link.Outages[0].EndMs, Ms(200));
}

TEST_F(LinkHistoryTest, MonitorsOfOneMachineAreToldApartByTheirNumbers) {
  Feed({Started(100), Up(100.1, 2, "0s", "10.0.0.2"), Started(101), Up(101.1, 2, "0s", "10.0.0.3"),
        Failure(150, 3), Message(150.5, 4, "EXCEPTION:Func=main() Trace=800", 5003),
        Down(200, 3, "01m40s", "10.0.0.3"), Up(300, 4, "01m40s", "10.0.0.3")});
  // The failure followed message 2 of both runs; the first run's target is
  // taken, the second's state line 3 is its own.
  ExpectChanges(Link("gw 10.0.0.2"),
                {{100, S::NotMonitored}, {100.1, S::Up}, {150, S::NotMonitored}, {150.5, S::Up}});
  EXPECT_EQ(Link("gw 10.0.0.3").Outages.size(), 1u);
  EXPECT_EQ(Builder.Links().size(), 2u);
}

// Two machines of one name, started together: when a run of one of them
// restarts and its failures' numbers meet the other's, each message goes to
// the run of its own address.
TEST_F(LinkHistoryTest, RunsOfOneNameWhoseNumbersMeetKeepToTheirAddresses) {
  auto other = [](double seconds, int sequence, const std::string& text, int id) {
    return Message(seconds, sequence, text, id, "gw", "10.0.1.2");
  };
  const std::string up = "10.0.0.3 is Up. Bytes Rx=72. Time=0ms. Link change delta=03s.";
  std::vector<std::string> lines = {
      Started(100), other(100.001, 1, "VORLIND.EXE v1.2.3.4 Started.", 71001), Up(100.1, 2, "0s")};
  for (int k = 2; k <= 7; ++k) lines.push_back(other(97.2 + 3 * k, k, up, 20000));
  lines.push_back(Started(122));
  lines.push_back(At(122.001, "10.0.0.1", "pinging 10.0.0.2 with 96 bytes of data..."));
  for (int k = 2; k <= 9; ++k)  // a failure and its report, four times
    lines.push_back(k % 2 == 0
                        ? Failure(122 + k * 0.001, k)
                        : Message(122 + k * 0.001, k, "EXCEPTION:Func=main() Trace=800", 5003));
  lines.push_back(other(125.2, 8, "10.0.0.3 is Down. Time=5,000ms. Link change delta=24s.", 0));
  lines.push_back(other(128.2, 9, up, 20000));
  Feed(lines);
  ASSERT_EQ(Link("gw 10.0.0.3").Outages.size(), 1u);
  EXPECT_EQ(Link("gw 10.0.0.3").Outages[0].StartMs, Ms(120.2));
  EXPECT_EQ(Summarise(Link("gw 10.0.0.3"), INT64_MIN, INT64_MAX).NotMonitoredMs, 0);
}

// A second monitor whose start was lost sends the next number of the
// first: its target tells them apart.
TEST_F(LinkHistoryTest, TheNextNumberForAnotherTargetIsAnotherRun) {
  Feed({Started(100), Up(100.1, 2, "0s", "10.0.0.2"), Up(105, 3, "0s", "10.0.0.3"),
        Down(200, 3, "01m40s", "10.0.0.2")});
  // This run has no start line, so its history begins with its first state line and no
  // NotMonitored stretch.
  ExpectChanges(Link("gw 10.0.0.3"), {{105, S::Up}});
  ExpectChanges(Link("gw 10.0.0.2"), {{100, S::NotMonitored}, {100.1, S::Up}, {195, S::Down}});
}

TEST_F(LinkHistoryTest, MonitorsStartedTogetherAreNotTakenForCopies) {
  Feed({Started(100), Started(100.001), Up(100.1, 2, "0s", "10.0.0.2"),
        Up(100.2, 2, "0s", "10.0.0.3"), Failure(110, 3),
        Message(110.1, 4, "EXCEPTION:Func=main() Trace=800", 5003)});
  EXPECT_EQ(Builder.Links().size(), 2u);
  EXPECT_EQ(Link("gw 10.0.0.3").Changes.front().TimeMs, Ms(100.001));
  EXPECT_EQ(Link("gw 10.0.0.2").Changes.size(), 4u);
  EXPECT_EQ(Link("gw 10.0.0.3").Changes.size(), 2u);
}

// The copies differ in sender and by 1 ms but agree in host, number and text, unlike the two
// starts above, which share one sender.
TEST_F(LinkHistoryTest, BroadcastCopiesFromEachAddressCountOnce) {
  Feed({Started(100), Started(100.001, "gw", "10.0.1.1"), Up(100.1, 2, "0s"),
        Message(100.101, 2, "10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link change delta=0s.", 20000,
                "gw", "10.0.1.1"),
        Down(200, 3, "01m40s"), Up(220, 4, "20s")});
  EXPECT_EQ(Builder.Links().size(), 1u);
  EXPECT_EQ(Link().Outages.size(), 1u);
  EXPECT_TRUE(Link().Outages[0].bDeltaAgrees);
}

// The Up line is stamped 150, before the outage's start at 195, so its time cannot be taken as it
// stands.
TEST_F(LinkHistoryTest, TimesOutOfOrderNeverRunBackwards) {
  Feed({Started(100), Up(100, 2, "0s"), Down(200, 3, "01m40s"), Up(150, 4, "16s")});
  const TLinkHistory& link = Link();
  for (size_t i = 1; i < link.Changes.size(); ++i)
    EXPECT_GE(link.Changes[i].TimeMs, link.Changes[i - 1].TimeMs);
  ASSERT_EQ(link.Outages.size(), 1u);
  EXPECT_GE(link.Outages[0].EndMs, link.Outages[0].StartMs);
  EXPECT_FALSE(link.Outages[0].bDeltaAgrees);
}

// The line of another monitor moves the end of the record to 500. The window from 300 to 400 then
// takes only its own 100 s out of the outage.
TEST_F(LinkHistoryTest, AnOutageOpenAtTheEndRunsToTheEndOfTheRecord) {
  Feed({Started(100), Up(100, 2, "0s"), Down(200, 3, "01m40s"),
        Up(500, 2, "0s", "10.0.0.9", "other")});
  ASSERT_EQ(Link().Outages.size(), 1u);
  EXPECT_TRUE(Link().Outages[0].bOpen);
  EXPECT_EQ(Link().Outages[0].EndMs, Ms(500));
  EXPECT_EQ(Summarise(Link(), Ms(300), Ms(400)).DownMs, 100000);
}

// What the record shows of each way a monitor ends, or keeps quiet: the
// time up, down and not monitored of gw's link to the end of the record,
// which another machine's line sets.
struct TMonitoredCase {
  const char* Name;
  std::vector<std::string> Lines;
  double EndS;  // the other machine's last line
  int64_t UpMs, DownMs, NotMonitoredMs;
  double UnconfirmedFromS;  // -1: confirmed, or not taken as unchanged
};

// A console line of gw's monitor with process id `process`, as the journal keeps it.
std::string Journal(double seconds, int process, const std::string& text) {
  return At(seconds, "gw", "vorlind[" + std::to_string(process) + "]: " + text);
}

const std::string Banner = "Vorlind v1.2.3.4",
                  Pinging = "pinging 10.0.0.2 with 96 bytes of data...",
                  JournalUp = "10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link change delta=0s.";

const std::string Announced = At(100.001, "10.0.0.1", Pinging);

const TMonitoredCase MonitoredCases[] = {
    // SIGTERM: the stop message, then nothing until the next run.
    {"stopped and started again",
     {Started(100), Up(100.1, 2, "0s"), Stopped(160, 3), Started(220), Up(220.1, 2, "0s")},
     300,
     59900 + 79900,
     0,
     100 + 60100,
     220.1},
    // SIGKILL: no stop; the run ended unseen after its last line.
    {"killed and started again",
     {Started(100), Up(100.1, 2, "0s"), Down(150, 3, "49s"), Up(170, 4, "20s"), Started(220),
      Up(220.1, 2, "0s")},
     300,
     44900 + 79900,
     25000,
     100 + 50100,
     220.1},
    // Killed and never started again: without marks taken as unchanged, unconfirmed.
    {"killed, no marks", {Started(100), Up(100.1, 2, "0s")}, 400, 299900, 0, 100, 100.1},
    {"killed after marks",
     {Started(100), Up(100.1, 2, "0s"), Mark(160.1, 3, true, 60), Mark(220.1, 4, true, 60)},
     400,
     180000,
     0,
     100 + 119900,
     -1},
    // A mark due during a probe goes out after it: a second late is no silence, three are.
    {"a mark a probe and a second late",
     {Started(100), Up(100.1, 2, "0s"), Mark(160.1, 3, true, 60), Mark(226.2, 4, true, 60)},
     230,
     129900,
     0,
     100,
     -1},
    {"a mark a probe and three seconds late",
     {Started(100), Up(100.1, 2, "0s"), Mark(160.1, 3, true, 60), Mark(228.1, 4, true, 60)},
     230,
     121900,
     0,
     100 + 8000,
     -1},
    // -s: a line every cycle, so silence after the cycle and a time-out is no news.
    {"-s, killed and started again, killed",
     {Started(100), Up(100.1, 2, "0s"), Up(103.1, 3, "03s"), Up(106.1, 4, "06s"), Started(200),
      Up(200.1, 2, "0s"), Up(203.1, 3, "03s")},
     300,
     14000 + 11000,
     0,
     100 + 86000 + 88900,
     -1},
    {"-s, a cycle late but within its time-out",
     {Started(100), Up(100.1, 2, "0s"), Up(103.1, 3, "03s"), Up(116, 4, "15s")},
     116,
     15900,
     0,
     100,
     -1},
    // The same in the journal, without numbers: consecutive lines of one state.
    {"-s in the journal, killed and started again",
     {Journal(100, 10, Banner), Journal(100.001, 10, Pinging), Journal(100.1, 10, JournalUp),
      Journal(103.1, 10, JournalUp), Journal(106.1, 10, JournalUp), Journal(200, 11, Banner),
      Journal(200.001, 11, Pinging), Journal(200.1, 11, JournalUp)},
     300,
     113900,
     0,
     86100,
     200.1},  // up 14 s + 99.9 s; not monitored 0.1 s + 86 s
    // Every probe failed: nothing was monitored.
    {"a target that never resolves",
     {Started(100), Announced, Failure(100.5, 2), Failure(109, 3), Failure(117.5, 4),
      Failure(126, 5)},
     400,
     0,
     0,
     300000,
     -1},
    // Four probes, down at the end, then the stop message at the end of the series.
    {"a finished four-probe run",
     {Started(100), Up(100.1, 2, "0s"), Down(108.1, 3, "08s"), Stopped(124.2, 4)},
     400,
     3000,
     21100,
     100 + 275800,
     -1},
    // The same in the journal: the statistics end the series.
    {"a finished four-probe run in the journal",
     {Journal(100, 10, Banner), Journal(100.001, 10, Pinging), Journal(100.1, 10, JournalUp),
      Journal(108.1, 10, "10.0.0.2 is Down. Time=5,000ms. Link change delta=08s."),
      Journal(124.2, 10, "Ping statistics for 10.0.0.2:"),
      Journal(124.201, 10, "    Packets: Sent = 4, Received = 1, Lost = 3 (75.00% loss)")},
     400,
     3000,
     21100,
     100 + 275800,
     -1},
    // Whole seconds, two overlapping files: the state line of the run's first
    // second may come before its banner; the banner starts no second run.
    {"a journal run's first line before its banner",
     {Journal(100, 10, JournalUp), Journal(100, 10, Banner), Journal(100, 10, Pinging),
      Journal(108, 10, "10.0.0.2 is Down. Time=5,000ms. Link change delta=08s."),
      Journal(124, 10, "Ping statistics for 10.0.0.2:")},
     400,
     3000,
     21000,
     276000,
     -1},
    // Marks up to the end of the record, the next one not yet due.
    {"marks to the end",
     {Started(100), Up(100.1, 2, "0s"), Mark(400.1, 3, true, 300)},
     402,
     301900,
     0,
     100,
     -1},
    // Marks that stop and start again: the receiver heard nothing meanwhile.
    {"marks with a silence",
     {Started(100), Up(100.1, 2, "0s"), Mark(400.1, 3, true, 300), Mark(1500, 4, true, 300),
      Down(1600, 5, "25m00s")},
     1700,
     600000 + 95000,
     105000,
     100 + 799900,
     -1},
};

TEST_F(LinkHistoryTest, TimeCountsOnlyWhereTheRecordShowsAMonitorRunning) {
  for (const TMonitoredCase& test : MonitoredCases) {
    SCOPED_TRACE(test.Name);
    THistoryBuilder builder;
    for (const std::string& text : test.Lines) builder.Add(ParseLogLine(text));
    builder.Add(ParseLogLine(Up(test.EndS, 2, "0s", "10.0.0.9", "other")));
    builder.Finish();
    const auto place = builder.Links().find("gw 10.0.0.2");
    ASSERT_NE(place, builder.Links().end());
    const TLinkHistory& link = place->second;
    const TLinkSummary summary = Summarise(link, INT64_MIN, INT64_MAX);
    EXPECT_EQ(summary.UpMs, test.UpMs);
    EXPECT_EQ(summary.DownMs, test.DownMs);
    EXPECT_EQ(summary.NotMonitoredMs, test.NotMonitoredMs);
    EXPECT_EQ(summary.HasAvailability(), test.UpMs + test.DownMs > 0);
    EXPECT_EQ(link.UnconfirmedFromMs, test.UnconfirmedFromS < 0 ? -1 : Ms(test.UnconfirmedFromS));
  }
}

// An outage that the monitor's end cuts is told by what ended it.
TEST_F(LinkHistoryTest, AnOutageCutByTheMonitorsEndSaysHow) {
  struct TCase {
    std::vector<std::string> Lines;
    TCutBy CutBy;
    double EndS;
  };
  const TCase cases[] = {
      {{Started(100), Up(100.1, 2, "0s"), Down(108.1, 3, "08s"), Stopped(124.2, 4)},
       TCutBy::Stop,
       124.2},
      {{Started(100), Up(100.1, 2, "0s"), Down(108.1, 3, "08s"), Started(300),
        At(300.001, "10.0.0.1", "pinging 10.0.0.2 with 96 bytes of data...")},
       TCutBy::Restart,
       108.1},
      {{Started(100), Up(100.1, 2, "0s"), Down(108.1, 3, "08s"), Mark(168.1, 4, false, 60)},
       TCutBy::Silence,
       228.1},
  };
  for (const TCase& test : cases) {
    THistoryBuilder builder;
    for (const std::string& text : test.Lines) builder.Add(ParseLogLine(text));
    builder.Add(ParseLogLine(Up(1000, 2, "0s", "10.0.0.9", "other")));
    builder.Finish();
    const TLinkHistory& link = builder.Links().at("gw 10.0.0.2");
    ASSERT_EQ(link.Outages.size(), 1u);
    EXPECT_TRUE(link.Outages[0].bCut);
    EXPECT_EQ(link.Outages[0].CutBy, test.CutBy);
    EXPECT_EQ(link.Outages[0].StartMs, Ms(103.1));
    EXPECT_EQ(link.Outages[0].EndMs, Ms(test.EndS));
  }
}

// A machine is its name and its addresses: a forged line from another
// address is a link of its own and leaves the real outage as it was; the
// machine's own second address, whose message a copy from the first
// follows, is its.
TEST_F(LinkHistoryTest, ANameFromAnotherAddressIsAMachineOfItsOwn) {
  const std::string forgedUp =
      Message(250, 9, "10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link change delta=50s.", 20000, "gw",
              "10.66.6.6");
  Feed({Started(100), Up(100.1, 2, "0s"), Down(200, 3, "01m40s"), forgedUp,
        Started(260, "gw", "10.66.6.7"),
        Message(260.1, 2, "10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link change delta=0s.", 20000,
                "gw", "10.66.6.7"),
        Message(800, 4, "10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link change delta=10m00s.", 20000,
                "gw", "10.0.1.1"),
        Copy(Message(800.002, 4, "10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link change delta=10m00s.",
                     20000)),
        Down(900, 5, "01m40s"), Up(910, 6, "10s")});
  ASSERT_EQ(Link().Outages.size(), 2u);
  EXPECT_EQ(Link().Outages[0].StartMs, Ms(195));
  EXPECT_EQ(Link().Outages[0].EndMs, Ms(800));
  EXPECT_TRUE(Link().Outages[0].bDeltaAgrees);
  EXPECT_EQ(Link().Sender, "10.0.0.1");
  EXPECT_EQ(Link("gw via 10.66.6.6 10.0.0.2").Sender, "10.66.6.6");
  EXPECT_EQ(Link("gw via 10.66.6.7 10.0.0.2").Changes.size(), 2u);
  EXPECT_EQ(Builder.Links().size(), 3u);
  ASSERT_EQ(Builder.StrangeSenders().size(), 2u);
  EXPECT_EQ(Builder.StrangeSenders()[0].Host, "gw");
  EXPECT_EQ(Builder.StrangeSenders()[0].Sender, "10.66.6.6");
  EXPECT_EQ(Builder.StrangeSenders()[0].FirstMs, Ms(250));
  EXPECT_EQ(Builder.StrangeSenders()[0].Messages, 1u);
  EXPECT_EQ(Builder.StrangeSenders()[1].Messages, 2u);
}

// Copies of each message came from both of gw's addresses, and only the
// first of each was kept, the other given as a copy: whichever address it
// came from continues the run, and the next run may start from either. A run started from an
// address gw never used (given another by DHCP) is a machine of its own.
TEST_F(LinkHistoryTest, TheMachinesAddressesAreThoseThatContinueItsRuns) {
  auto up = [](double seconds, int sequence, const std::string& sender) {
    return Message(seconds, sequence,
                   "10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link change delta=0s.", 20000, "gw",
                   sender);
  };
  Feed({Started(100), up(100.1, 2, "10.0.1.1"), Copy(up(100.101, 2, "10.0.0.1")),
        Message(200, 3, "10.0.0.2 is Down. Time=5,000ms. Link change delta=01m40s.", 0, "gw",
                "10.0.0.1"),
        up(220, 4, "10.0.1.1"), Stopped(300, 5, "gw", "10.0.1.1"), Started(400, "gw", "10.0.1.1"),
        up(400.1, 2, "10.0.0.1"), Stopped(500, 3), Started(600, "gw", "10.0.0.77"),
        Message(600.1, 2, "10.0.0.2 is Down. Time=5,000ms. Link change delta=0s.", 0, "gw",
                "10.0.0.77")});
  EXPECT_EQ(Link().Outages.size(), 1u);
  EXPECT_EQ(Summarise(Link(), INT64_MIN, INT64_MAX).UpMs, 94900 + 80000 + 99900);
  EXPECT_EQ(Link("gw via 10.0.0.77 10.0.0.2").Outages.size(), 1u);
  ASSERT_EQ(Builder.StrangeSenders().size(), 1u);
  EXPECT_EQ(Builder.StrangeSenders()[0].Sender, "10.0.0.77");
  EXPECT_EQ(Builder.StrangeSenders()[0].Messages, 2u);
}

// The next number from an address the machine never used is anyone's to
// send: without a copy from one of its addresses within moments (given
// flagged, or as it came) it is a strange sender's; with one, whether
// another name's message came between them or not, the machine's.
TEST_F(LinkHistoryTest, TheNextNumberAloneMakesNoAddress) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Copies;
    bool bMachines;
  };
  const std::string copy = Up(216.001, 4, "16s");
  const TCase cases[] = {
      {"no copy", {}, false},
      {"the copy of another message", {Copy(Up(216.001, 5, "16s"))}, false},
      {"the copy too late", {Copy(Up(219, 4, "16s"))}, false},
      {"a copy given flagged", {Copy(copy)}, true},
      {"a copy as it came", {copy}, true},
      {"another name's message between", {Up(216, 7, "0s", "10.0.0.3", "dns"), Copy(copy)}, true},
  };
  for (const TCase& test : cases) {
    Builder = THistoryBuilder();
    std::vector<std::string> lines = {
        Started(100), Up(100.1, 2, "0s"), Down(200, 3, "01m40s"),
        Message(216, 4, "10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link change delta=16s.", 20000,
                "gw", "10.62.60.2")};
    lines.insert(lines.end(), test.Copies.begin(), test.Copies.end());
    lines.push_back(Up(300, 5, "01m40s"));
    Feed(lines);
    ASSERT_EQ(Link().Outages.size(), 1u) << test.Name;
    EXPECT_EQ(Link().Outages[0].EndMs, Ms(test.bMachines ? 216 : 300)) << test.Name;
    EXPECT_EQ(Builder.StrangeSenders().size(), test.bMachines ? 0u : 1u) << test.Name;
    EXPECT_EQ(Builder.Links().count("gw via 10.62.60.2 10.0.0.2"), test.bMachines ? 0u : 1u)
        << test.Name;
  }
}

// A sender strange to a name stays so, even when its numbers come to
// follow those of the machine's run.
TEST_F(LinkHistoryTest, AStrangeSenderStaysStrange) {
  Feed({Started(100), Up(100.1, 2, "0s"),
        Message(150, 9, "10.0.0.2 is Down. Time=5,000ms. Link change delta=0s.", 0, "gw",
                "10.66.6.6"),
        Message(160, 3, "10.0.0.2 is Down. Time=5,000ms. Link change delta=0s.", 0, "gw",
                "10.66.6.6")});
  EXPECT_TRUE(Link().Outages.empty());
  EXPECT_EQ(Link("gw via 10.66.6.6 10.0.0.2").Outages.size(), 1u);
  ASSERT_EQ(Builder.StrangeSenders().size(), 1u);
  EXPECT_EQ(Builder.StrangeSenders()[0].Messages, 2u);
}

}  // namespace
}  // namespace history
