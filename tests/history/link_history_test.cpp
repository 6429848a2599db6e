// How the history of a link is put together from the messages of its
// monitor: outages, the monitor's own delta, not-monitored periods and runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HistoryBuilder.h"
#include "HistoryLines.h"

namespace history {
namespace {

using namespace history::test;

class LinkHistoryTest : public ::testing::Test {
 protected:
  THistoryBuilder Builder;

  void Feed(const std::vector<std::string>& lines) {
    for (const std::string& text : lines) Builder.Add(ParseLogLine(text));
    Builder.Finish();
  }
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
}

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
  ExpectChanges(Link(), {{100, S::Up},
                         {150, S::NotMonitored},
                         {150.5, S::Up},
                         {1000, S::NotMonitored},
                         {1000.2, S::Up},
                         {1995, S::Down},
                         {2100, S::NotMonitored},
                         {2100.5, S::Down},
                         {3000, S::NotMonitored},
                         {3000.1, S::Up}});
}

TEST_F(LinkHistoryTest, ARestartEndsWhatWasKnownUntilTheNewRunsFirstLine) {
  const std::string announcement = "pinging 10.0.0.2 with 96 bytes of data...";
  Feed({Started(100), Up(100, 2, "0s"), Down(200, 3, "01m40s"), Started(230),
        At(230.001, "10.0.0.1", announcement), Failure(230.1, 2), Failure(230.2, 3), Started(260),
        At(260.001, "10.0.0.1", announcement), Up(260.01, 2, "0s")});
  const TLinkHistory& link = Link();
  ExpectChanges(link, {{100, S::Up}, {195, S::Down}, {230, S::NotMonitored}, {260.01, S::Up}});
  ASSERT_EQ(link.Outages.size(), 1u);
  EXPECT_TRUE(link.Outages[0].bCut);
  EXPECT_EQ(link.Outages[0].EndMs, Ms(230));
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

// A second monitor whose start was lost sends the next number of the
// first: its target tells them apart.
TEST_F(LinkHistoryTest, TheNextNumberForAnotherTargetIsAnotherRun) {
  Feed({Started(100), Up(100.1, 2, "0s", "10.0.0.2"), Up(105, 3, "0s", "10.0.0.3"),
        Down(200, 3, "01m40s", "10.0.0.2")});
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

TEST_F(LinkHistoryTest, BroadcastCopiesFromEachAddressCountOnce) {
  Feed({Started(100), Started(100.001, "gw", "10.0.1.1"), Up(100.1, 2, "0s"),
        Message(100.101, 2, "10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link change delta=0s.", 20000,
                "gw", "10.0.1.1"),
        Down(200, 3, "01m40s"), Up(220, 4, "20s")});
  EXPECT_EQ(Builder.Links().size(), 1u);
  EXPECT_EQ(Link().Outages.size(), 1u);
  EXPECT_TRUE(Link().Outages[0].bDeltaAgrees);
}

TEST_F(LinkHistoryTest, TimesOutOfOrderNeverRunBackwards) {
  Feed({Started(100), Up(100, 2, "0s"), Down(200, 3, "01m40s"), Up(150, 4, "16s")});
  const TLinkHistory& link = Link();
  for (size_t i = 1; i < link.Changes.size(); ++i)
    EXPECT_GE(link.Changes[i].TimeMs, link.Changes[i - 1].TimeMs);
  ASSERT_EQ(link.Outages.size(), 1u);
  EXPECT_GE(link.Outages[0].EndMs, link.Outages[0].StartMs);
  EXPECT_FALSE(link.Outages[0].bDeltaAgrees);
}

TEST_F(LinkHistoryTest, AnOutageOpenAtTheEndRunsToTheEndOfTheRecord) {
  Feed({Started(100), Up(100, 2, "0s"), Down(200, 3, "01m40s"),
        Up(500, 2, "0s", "10.0.0.9", "other")});
  ASSERT_EQ(Link().Outages.size(), 1u);
  EXPECT_TRUE(Link().Outages[0].bOpen);
  EXPECT_EQ(Link().Outages[0].EndMs, Ms(500));
  EXPECT_EQ(Summarise(Link(), Ms(300), Ms(400)).DownMs, 100000);
}

}  // namespace
}  // namespace history
