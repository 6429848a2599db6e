// What the monitor writes, read back as vorlind-history reads it: its
// syslog messages as rsyslog stores them and its console lines as the
// journal does. A change of the monitor's wording that the history's
// reading does not follow fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FakeEnvironment.h"
#include "LogLine.h"
#include "MessageForms.h"
#include "ReportParts.h"
#include "Syslog.h"
#include "TimeText.h"
#include "Zelk32.h"

namespace history {
namespace {

using K = TMessageKind;

std::string Stamped(int second, const std::string& message) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "2026-12-16T00:00:%02d.000000+00:00 10.0.0.1 ", second);
  return stamp + message;
}

// A console line without the colour markers before it.
std::string Uncoloured(std::string line) {
  while (line.starts_with("<")) line.erase(0, line.find('>') + 1);
  return line;
}

class MonitorMessages : public ::testing::Test {
 protected:
  TFakeEnvironment Fake;
  void SetUp() override {
    Fake.Script = {Up(1), Down(5004), Up(2), Fails("Cannot allocate socket.")};
    Fake.Run({"gw.example"});
  }
};

TEST_F(MonitorMessages, ReadBackFromTheSyslogFile) {
  std::vector<tSyslogRec> posts = Fake.Posts;
  // The stop message ends the run; its text is checked below, piece by piece.
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts.back().ID, MessageForms::IdStopped);
  EXPECT_EQ(posts.back().Msg, MessageForms::StoppedMessage(GlobalSettings.Version));
  posts.pop_back();
  tExceptionRec failure;
  failure.Function = "main";
  posts.push_back(ExceptionNotice(failure, "VORLIND.xml", GlobalSettings));
  const K kinds[] = {K::Start, K::Up, K::Down, K::Up, K::Failure, K::ReportNotice};
  ASSERT_EQ(posts.size(), std::size(kinds));
  for (size_t i = 0; i < posts.size(); ++i) {
    const int sequence = static_cast<int>(i + 1);
    const std::string stored = Stamped(
        sequence,
        SyslogLine(posts[i], GlobalSettings.SelfName, "gw-watch", static_cast<int16_t>(sequence)));
    const TLogLine line = ParseLogLine(stored);
    EXPECT_EQ(line.Kind, kinds[i]) << stored;
    EXPECT_EQ(line.Form, TLineForm::Rsyslog) << stored;
    EXPECT_EQ(line.HostName, "gw-watch") << stored;
    EXPECT_EQ(line.Sequence, sequence) << stored;
    if (line.Kind == K::Up || line.Kind == K::Down) {
      EXPECT_EQ(line.Target, "gw.example") << stored;
      EXPECT_EQ(line.ProbeMs, line.Kind == K::Down ? 5004 : i == 1 ? 1 : 2) << stored;
      EXPECT_GE(line.DeltaSeconds(), 0) << stored;
    }
  }
  ASSERT_EQ(Fake.Broadcasts.size(), 1u);
  const std::string stored = Stamped(0, Fake.Broadcasts[0].first);
  const TLogLine announcement = ParseLogLine(stored);
  EXPECT_EQ(announcement.Kind, K::Announcement);
  EXPECT_EQ(announcement.Target, "gw.example");
}

// The stop message and a mark, as the monitor builds and posts them, read
// back with what the history takes from them.
TEST_F(MonitorMessages, TheStopMessageAndTheMarkReadBack) {
  tSyslogRec stop, mark;
  stop.ID = MessageForms::IdStopped;
  stop.Msg = MessageForms::StoppedMessage(GlobalSettings.Version);
  mark.ID = MessageForms::IdMark;
  mark.Msg = MessageForms::MarkMessage("gw.example", false, "01h05m00s", "300");
  // The lines stay: what is read points into them.
  const std::string stopText = Stamped(1, SyslogLine(stop, GlobalSettings.SelfName, "gw-watch", 7));
  const std::string markText = Stamped(2, SyslogLine(mark, GlobalSettings.SelfName, "gw-watch", 8));
  const TLogLine stopped = ParseLogLine(stopText);
  EXPECT_EQ(stopped.Kind, K::Stop);
  EXPECT_EQ(stopped.Sequence, 7);
  EXPECT_EQ(stopped.HostName, "gw-watch");
  const TLogLine marked = ParseLogLine(markText);
  ASSERT_EQ(marked.Kind, K::Mark);
  EXPECT_FALSE(marked.IsUp());
  EXPECT_EQ(marked.Target, "gw.example");
  EXPECT_EQ(marked.DeltaSeconds(), 3900);
  EXPECT_EQ(marked.MarkIntervalS, 300);
  EXPECT_EQ(marked.Sequence, 8);
}

TEST_F(MonitorMessages, ReadBackFromTheJournal) {
  std::vector<K> kinds;
  for (const std::string& line : Fake.Lines()) {
    const std::string text = Uncoloured(line);
    if (text.empty()) continue;
    const std::string stored = "2026-12-16T00:00:00+0000 gw-watch vorlind[42]: " + text;
    const TLogLine read = ParseLogLine(stored);
    if (read.Kind == K::Other) continue;
    kinds.push_back(read.Kind);
    if (read.Kind == K::Up || read.Kind == K::Down || read.Kind == K::Announcement) {
      EXPECT_EQ(read.Target, "gw.example") << text;
    }
  }
  // The statistics at the end of the series are the run's stop.
  const std::vector<K> expected = {K::Start, K::Announcement, K::Up,  K::Down,
                                   K::Up,    K::Failure,      K::Stop};
  EXPECT_EQ(kinds, expected) << Fake.Transcript;
}

// The monitor's own messages, each built of the pieces the history reads:
// a piece that changes changes the text, and fails here.
TEST(MonitorForms, StartStopAndMarkAreBuiltOfTheirPieces) {
  using namespace MessageForms;
  EXPECT_EQ(StartedMessage("2026.1.22.1439"), "VORLIND.EXE v2026.1.22.1439 Started.");
  EXPECT_EQ(StoppedMessage("2026.1.22.1439"), "VORLIND.EXE v2026.1.22.1439 Stopped.");
  EXPECT_EQ(MarkMessage("gw.example", true, "01h05m00s", "300"),
            "gw.example is still Up. Link change delta=01h05m00s. Mark interval=300s.");
  EXPECT_EQ(MarkMessage("10.0.0.1", false, "0s", "86400"),
            "10.0.0.1 is still Down. Link change delta=0s. Mark interval=86400s.");
  EXPECT_EQ(IdStopped / 10000, 7) << "the priority of the start message";
  EXPECT_EQ(IdMark / 10000, 6);
  tSyslogRec mark;
  mark.ID = IdMark;
  mark.Msg = MarkMessage("gw", true, "5m00s", "300");
  EXPECT_EQ(SyslogLine(mark, "VORLIND", "gw-watch", 9),
            "<6>VORLIND:00009 gw is still Up. Link change delta=5m00s. Mark interval=300s. "
            "H=\"gw-watch\" (ID=60000)");
  tSyslogRec stop;
  stop.ID = IdStopped;
  stop.Msg = StoppedMessage("1.2.3.4");
  EXPECT_EQ(SyslogLine(stop, "VORLIND", "gw-watch", 10),
            "<7>VORLIND:00010 VORLIND.EXE v1.2.3.4 Stopped. H=\"gw-watch\" (ID=71002)");
}

// The monitor's durations, as its lines show them, read as the seconds
// they stand for, and the history writes them in the same form.
TEST(MonitorDurations, ReadAsTheMonitorWritesThem) {
  const int64_t seconds[] = {0, 5, 59, 60, 3599, 86399, 93784, 604799, 1209605, 31536000};
  for (const int64_t value : seconds) {
    const std::string monitor = DurationToStr(true, static_cast<double>(value) / 86400.0);
    EXPECT_EQ(ParseMonitorDuration(monitor), value) << monitor;
    EXPECT_EQ(FormatDuration(value * 1000), monitor);
    EXPECT_EQ(ParseMonitorDuration(DurationToStr(false, static_cast<double>(value) / 86400.0)),
              value);
  }
}

}  // namespace
}  // namespace history
