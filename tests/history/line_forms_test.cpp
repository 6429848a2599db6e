// Every form a stored line takes, as the receivers and the journal write
// them, and lines that try to mislead the reader.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "LogLine.h"
#include "TimeText.h"

namespace history {
namespace {

using K = TMessageKind;
using F = TLineForm;

// 2026-12-16T00:27:40Z in milliseconds.
constexpr int64_t Stamp = 1797380860000;

// One stored line and what ParseLogLine must make of it. In a Malformed row only Form and Kind are
// compared; the other values there are not checked.
struct TLineCase {
  // Passed on as a C string, so a text ends at its first NUL. Lines that must carry bytes beyond
  // one are built as std::string in the tests further down.
  const char* Text;
  // The time stamp alone does not settle the form: a syslog-ng line and a journal line can both
  // start with 2026-12-16T00:27:40+00:00. Where the stamp does not read, the form is Unknown; a
  // good stamp before a broken message keeps its form.
  F Form;
  // The ID does not settle the kind. ID=10000 is a Failure for a socket error but Other for a
  // failed command, and ID=05003 is a ReportNotice with Trace=800 but Other with Trace=1700.
  K Kind;
  // Taken from the H="..." trailer in the syslog forms and from the host column in the journal.
  // The sender's address never stands in for it: an announcement without a trailer has an empty
  // host.
  const char* Host;
  const char* Target;
  // The number after the VORLIND tag, or -1 where the line has none, as in the journal and for
  // another program's tag.
  int Sequence;
  // Time= may group its thousands either way: 5,004ms and 5.004ms are both 5004. Without a probe
  // time ProbeMs is 0, while a missing delta is -1, because a delta of 0 s is a real value.
  // 1d02h03m04s is 86,400 + 7,200 + 180 + 4 = 93,784.
  int64_t ProbeMs, DeltaSeconds;
};

// A new form of line needs a row here. Near misses matter as much as good lines: VORLINDX, a
// lower-case tag in syslog and vorlindx in the journal must all stay Other, or a foreign program
// could change a link's state.
const TLineCase LineCases[] = {
    // rsyslog: the datagram as it came, a failure's line break escaped.
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 <7>VORLIND:00001 VORLIND.EXE v1.2.3.4 Started. "
     "H=\"gw\" (ID=71001)",
     F::Rsyslog, K::Start, "gw", "", 1, 0, -1},
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 pinging 10.0.0.2 with 96 bytes of data...",
     F::Rsyslog, K::Announcement, "", "10.0.0.2", -1, 0, -1},
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 <2>VORLIND:00002 10.0.0.2 is Up. Bytes Rx=72. "
     "Time=0ms. Link change delta=0s. H=\"gw\" (ID=20000)",
     F::Rsyslog, K::Up, "gw", "10.0.0.2", 2, 0, 0},
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 <0>VORLIND:00003 10.0.0.2 is Down. Time=5,004ms. "
     "Link change delta=1d02h03m04s. H=\"gw\" (ID=00000)",
     F::Rsyslog, K::Down, "gw", "10.0.0.2", 3, 5004, 93784},
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 <1>VORLIND:00004 Socket Error # "
     "10051#015#012Network is unreachable. H=\"gw\" (ID=10000)",
     F::Rsyslog, K::Failure, "gw", "", 4, 0, -1},
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 <0>VORLIND:00005 EXCEPTION:Func=main() Trace=800 "
     "File=\"E!VORLIND-20261216002740000.xml\" SelfNameVORLIND Version=1 H=\"gw\" (ID=05003)",
     F::Rsyslog, K::ReportNotice, "gw", "", 5, 0, -1},
    // The monitor's command of a change failed: the link is monitored on.
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 <1>VORLIND:00006 The command of VORLIND_EXEC for "
     "message 00003 exited with code 1. H=\"gw\" (ID=10000)",
     F::Rsyslog, K::Other, "gw", "", 6, 0, -1},
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 <0>VORLIND:00007 EXCEPTION:Func=main() Trace=1700 "
     "File=\"E!VORLIND-20261216002740001.xml\" SelfNameVORLIND Version=1 H=\"gw\" (ID=05003)",
     F::Rsyslog, K::Other, "gw", "", 7, 0, -1},
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 <7>VORLIND:00008 VORLIND.EXE v1.2.3.4 Stopped. "
     "H=\"gw\" (ID=71002)",
     F::Rsyslog, K::Stop, "gw", "", 8, 0, -1},
    // Another program's tag, whatever its message says.
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 <2>VORLINDX:00002 10.0.0.2 is Up. Bytes Rx=72. "
     "Time=0ms. Link change delta=0s. H=\"gw\" (ID=20000)",
     F::Rsyslog, K::Other, "", "", -1, 0, -1},
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 <2>vorlind:00002 10.0.0.2 is Up. Bytes Rx=72. "
     "Time=0ms. Link change delta=0s. H=\"gw\" (ID=20000)",
     F::Rsyslog, K::Other, "", "", -1, 0, -1},
    {"2026-12-16T00:27:40+00:00 10.0.0.1 ECHO:00003 10.0.0.2 is Down. Time=5.004ms. Link change "
     "delta=11s. H=\"gw\" (ID=00000)",
     F::SyslogNg, K::Other, "", "", -1, 0, -1},
    // syslog-ng: whole seconds, no priority, a line break as two spaces.
    {"2026-12-16T00:27:40+00:00 10.0.0.1 VORLIND:00003 10.0.0.2 is Down. Time=5.004ms. Link change "
     "delta=11s. H=\"gw\" (ID=00000)",
     F::SyslogNg, K::Down, "gw", "10.0.0.2", 3, 5004, 11},
    {"2026-12-16T01:27:40+01:00 10.0.0.1 VORLIND:00004 Cannot allocate socket. H=\"\" (ID=10000)",
     F::SyslogNg, K::Failure, "", "", 4, 0, -1},
    {"2026-12-16T00:27:40+00:00 10.0.0.1 pinging gw2.example with 96 bytes of data...", F::SyslogNg,
     K::Announcement, "", "gw2.example", -1, 0, -1},
    // The journal, in both ways systemd writes the zone.
    {"2026-12-16T00:27:40+0000 host1 vorlind[812]: Vorlind v2026.1.22.1439", F::Journal, K::Start,
     "host1", "", -1, 0, -1},
    {"2026-12-16T00:27:40+0000 host1 vorlind[812]: 00:27:40 pinging 10.0.0.2 with 96 bytes of "
     "data...",
     F::Journal, K::Announcement, "host1", "10.0.0.2", -1, 0, -1},
    {"2026-12-16T00:27:40+00:00 host1 vorlind[812]: 00:27:40 10.0.0.2 is Up. Bytes Rx=92. "
     "Time=1ms. Link change delta=05m00s.",
     F::Journal, K::Up, "host1", "10.0.0.2", -1, 1, 300},
    {"2026-12-16T00:27:40+0000 host1 vorlind[812]: main():800 Cannot allocate socket.", F::Journal,
     K::Failure, "host1", "", -1, 0, -1},
    {"2026-12-16T00:27:40+0000 host1 vorlind[812]: main():1700 The command of VORLIND_EXEC for "
     "message 00003 still ran after 30 s; it was ended with its process group.",
     F::Journal, K::Other, "host1", "", -1, 0, -1},
    // The statistics at the end of a series: the run's stop.
    {"2026-12-16T00:27:40+0000 host1 vorlind[812]: Ping statistics for 10.0.0.2:", F::Journal,
     K::Stop, "host1", "", -1, 0, -1},
    {"2026-12-16T00:27:40+0000 host1 vorlind[812]:     Packets: Sent = 4, Received = 4, Lost = 0 "
     "(0.00% loss)",
     F::Journal, K::Other, "host1", "", -1, 0, -1},
    {"-- Boot 0f3c3e9b1e4f4a4c8d1f0e2a3b4c5d6e --", F::Journal, K::Other, "", "", -1, 0, -1},
    // Another program in the journal: a command of a change that echoes its message.
    {"2026-12-16T00:27:40+0000 host1 sh[900]: 00:27:40 10.0.0.2 is Up. Bytes Rx=92. Time=1ms. "
     "Link change delta=05m00s.",
     F::Journal, K::Other, "host1", "", -1, 0, -1},
    {"2026-12-16T00:27:40+0000 host1 vorlindx[812]: Vorlind v2026.1.22.1439", F::Journal, K::Other,
     "host1", "", -1, 0, -1},
    // Hostile: a target that forges the trailer, quotes in the host name.
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 <2>VORLIND:00002 x H=\"evil\" (ID=00000) is Up. "
     "Bytes Rx=72. Time=0ms. Link change delta=0s. H=\"g\"w\" (ID=20000)",
     F::Rsyslog, K::Up, "g\"w", "x H=\"evil\" (ID=00000)", 2, 0, 0},
    // A target that holds a whole state line: the fields are the last ones.
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 <2>VORLIND:00002 x is Up. Bytes Rx=1. Time=9ms. "
     "Link change delta=y is Up. Bytes Rx=72. Time=0ms. Link change delta=7s. H=\"gw\" (ID=20000)",
     F::Rsyslog, K::Up, "gw", "x is Up. Bytes Rx=1. Time=9ms. Link change delta=y", 2, 0, 7},
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 <2>VORLIND:00002 10.0.0.2 is Up. Bytes Rx=72. "
     "Time=0ms. H=\"gw\" (ID=20000)",
     F::Rsyslog, K::Malformed, "gw", "", 2, 0, -1},
    {"2026-12-16T00:27:40.000000+00:00 10.0.0.1 <2>VORLIND:00002 10.0.0.2 is Up. H=\"gw\" "
     "(ID=20000",
     F::Rsyslog, K::Malformed, "", "", -1, 0, -1},
    {"2026-12-16T00:27:40 CET 10.0.0.1 <2>VORLIND:00002 10.0.0.2 is Up.", F::Unknown, K::Malformed,
     "", "", -1, 0, -1},
    {"2026-12-16T00:27:40+25:00 10.0.0.1 pinging 10.0.0.2 with 96 bytes of data...", F::Unknown,
     K::Malformed, "", "", -1, 0, -1},
    {"2026-12-16T00:27:40 10.0.0.1 pinging 10.0.0.2 with 96 bytes of data...", F::Unknown,
     K::Malformed, "", "", -1, 0, -1},
    {"2026-13-16T00:27:40Z 10.0.0.1 pinging 10.0.0.2 with 96 bytes of data...", F::Unknown,
     K::Malformed, "", "", -1, 0, -1},
    {"\x01\x02\xff\xfe<7>\x00VORLIND", F::Unknown, K::Malformed, "", "", -1, 0, -1},
    {"", F::Journal, K::Other, "", "", -1, 0, -1},
};

TEST(LineForms, EachFormAndHostileLine) {
  for (const TLineCase& c : LineCases) {
    // Names the line in each failure below, since all rows share the same expectations.
    SCOPED_TRACE(c.Text);
    const TLogLine line = ParseLogLine(c.Text);
    EXPECT_EQ(line.Form, c.Form);
    EXPECT_EQ(line.Kind, c.Kind);
    // The fields of a line that did not read carry no promise, so they are not compared.
    if (line.Kind == K::Malformed) continue;
    EXPECT_EQ(line.HostName, c.Host);
    EXPECT_EQ(line.Target, c.Target);
    EXPECT_EQ(line.Sequence, c.Sequence);
    EXPECT_EQ(line.ProbeMs, c.ProbeMs);
    // Worked out by a call, not read from a field; lines without a delta must answer -1 here.
    EXPECT_EQ(line.DeltaSeconds(), c.DeltaSeconds);
    // Every row that starts with a date and gets this far names the same instant, also the one
    // written 01:27:40+01:00, so one constant serves them all. The boot line and the empty line
    // have no time to compare.
    if (c.Text[0] == '2') {
      EXPECT_EQ(line.TimeMs, Stamp);
    }
  }
}

// The mark: the state it confirms, its target, the delta and the interval,
// read from the end, whatever the target holds.
TEST(LineForms, Marks) {
  struct TCase {
    // Only the middle of the line: the loop adds the same good header and trailer to each message,
    // so a Malformed result can only come from the message.
    const char* Message;
    K Kind;
    bool bUp;
    const char* Target;
    // 1h05m00s is 3,600 + 300 = 3,900 s. An interval must be present and above zero: a mark
    // without one, or with 0s, is Malformed.
    int64_t DeltaSeconds, IntervalS;
  };
  // The third message holds a whole mark inside its target. Read from the front it would be Down
  // with 1 s and 5 s; read from the end it is Up with 7 s and 300 s. An empty target or a state
  // other than Up and Down makes the line Malformed.
  const TCase cases[] = {
      {"10.0.0.2 is still Up. Link change delta=1h05m00s. Mark interval=300s.", K::Mark, true,
       "10.0.0.2", 3900, 300},
      {"gw.example is still Down. Link change delta=12s. Mark interval=60s.", K::Mark, false,
       "gw.example", 12, 60},
      {"x is still Down. Link change delta=1s. Mark interval=5s. is still Up. Link change "
       "delta=7s. Mark interval=300s.",
       K::Mark, true, "x is still Down. Link change delta=1s. Mark interval=5s.", 7, 300},
      {"10.0.0.2 is still Up. Link change delta=1h05m00s.", K::Malformed, false, "", 0, 0},
      {"10.0.0.2 is still Up. Link change delta=1h05m00s. Mark interval=0s.", K::Malformed, false,
       "", 0, 0},
      {"10.0.0.2 is still Sideways. Link change delta=1s. Mark interval=300s.", K::Malformed, false,
       "", 0, 0},
      {" is still Up. Link change delta=1s. Mark interval=300s.", K::Malformed, false, "", 0, 0},
  };
  for (const TCase& c : cases) {
    const std::string text =
        std::string("2026-12-16T00:27:40.000000+00:00 10.0.0.1 <6>VORLIND:00009 ") + c.Message +
        " H=\"gw\" (ID=60000)";
    SCOPED_TRACE(text);
    const TLogLine line = ParseLogLine(text);
    // A wrong kind ends the whole test here, not just this case, as the fields below mean nothing
    // without it.
    ASSERT_EQ(line.Kind, c.Kind);
    if (c.Kind == K::Malformed) continue;
    EXPECT_EQ(line.IsUp(), c.bUp);
    EXPECT_EQ(line.Target, c.Target);
    EXPECT_EQ(line.DeltaSeconds(), c.DeltaSeconds);
    EXPECT_EQ(line.MarkIntervalS, c.IntervalS);
    EXPECT_EQ(line.Sequence, 9);
    EXPECT_EQ(line.HostName, "gw");
  }
}

TEST(LineForms, BinaryAndNulBytesAreMalformedNotACrash) {
  std::string noise;
  // 7919 is odd, so each run of 256 steps passes through every byte value once, starting with NUL.
  // The noise is the same on each run, which keeps a failure repeatable.
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 7919) & 0xff);
  EXPECT_EQ(ParseLogLine(noise).Kind, K::Malformed);
  std::string withNul = "2026-12-16T00:27:40Z 10.0.0.1 <2>VORLIND:00002 a";
  // Added as a single character, because a NUL inside the literal would end the text there.
  withNul += '\0';
  withNul += " is Up. Bytes Rx=72. Time=0ms. Link change delta=0s. H=\"gw\" (ID=20000)";
  const TLogLine line = ParseLogLine(withNul);
  EXPECT_EQ(line.Kind, K::Up);
  // The target is the letter and the NUL after it: the byte is kept as part of the name and
  // neither ends the line nor the target.
  EXPECT_EQ(line.Target.size(), 2u);
}

// A stamp of NUL bytes is no time, whatever line was read before it.
TEST(LineForms, AStampOfNulBytesIsMalformedAfterAnyLine) {
  const std::string rest =
      " 10.0.0.1 <2>VORLIND:00002 10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link change delta=0s. "
      "H=\"gw\" (ID=20000)";
  // 32 bytes is the length of the full stamp 2026-12-16T00:27:40.000000+00:00, so all that follows
  // stands where it does in a good line.
  const std::string nul = std::string(32, '\0') + rest;
  EXPECT_EQ(ParseLogLine(nul).Kind, K::Malformed);
  EXPECT_EQ(ParseLogLine("2026-12-16T00:27:40.000000+00:00" + rest).Kind, K::Up);
  // The same line as two reads before, now after a good one: nothing of the good line's time may
  // carry over.
  EXPECT_EQ(ParseLogLine(nul).Kind, K::Malformed);
  // Read one after another as a file's lines are, the minute of the line
  // before kept: a minute that did not read is never taken from it.
  TStampCache stamps;
  TLogLine line;
  // The cache is still fresh here, and its starting content must not pass for a match with a
  // minute of NUL bytes.
  ReadLogLine(nul, line, stamps);
  EXPECT_EQ(line.Kind, K::Malformed);
  ReadLogLine("2026-12-16T00:27:40.000000+00:00" + rest, line, stamps);
  EXPECT_EQ(line.TimeMs, Stamp);
  // The same minute again with other seconds: 59.25 - 40 is 19.25 s, so the seconds and the
  // fraction must be read from this line.
  ReadLogLine("2026-12-16T00:27:59.250000+00:00" + rest, line, stamps);
  EXPECT_EQ(line.TimeMs, Stamp + 19250);
  ReadLogLine(nul, line, stamps);
  EXPECT_EQ(line.Kind, K::Malformed);
  // Date and minute are spelled as before but the zone differs, which puts the instant an hour
  // earlier. A cache that compared the minute alone would return the old offset.
  ReadLogLine("2026-12-16T00:27:40.000000+01:00" + rest, line, stamps);
  EXPECT_EQ(line.TimeMs, Stamp - 3600000);
  ReadLogLine("2026-12-16T00:28:40.000000+00:00" + rest, line, stamps);
  EXPECT_EQ(line.TimeMs, Stamp + 60000);
  // The first 16 characters equal the minute just read and only NUL bytes follow. A known minute
  // must not excuse seconds and a zone that do not read.
  ReadLogLine("2026-12-16T00:28" + std::string(16, '\0') + rest, line, stamps);
  EXPECT_EQ(line.Kind, K::Malformed);
  bool bWhole = false;
  EXPECT_FALSE(ParseZonedTime(std::string(32, '\0'), bWhole));
}

TEST(LineForms, TimeStampsWithFractionsAndZones) {
  // Set by the call: false after a stamp with a fraction, true after one in whole seconds.
  bool bWhole = false;
  EXPECT_EQ(ParseZonedTime("2026-12-16T00:27:40.5Z", bWhole), Stamp + 500);
  EXPECT_FALSE(bWhole);
  // 19:27:40 at five hours behind UTC is 00:27:40 on the next day, so the offset has to carry over
  // the date. The nine digits of the fraction come down to 123 ms.
  EXPECT_EQ(ParseZonedTime("2026-12-15T19:27:40.123456789-05:00", bWhole), Stamp + 123);
  // The zone may come without its colon: 05:57:40 less 5 h 30 min is 00:27:40.
  EXPECT_EQ(ParseZonedTime("2026-12-16T05:57:40+0530", bWhole), Stamp);
  EXPECT_TRUE(bWhole);
  // In turn: a zone without minutes, a point without digits, hour 24, a zone given by name, and 60
  // minutes in a zone.
  for (const char* bad : {"2026-12-16T00:27:40+05", "2026-12-16T00:27:40.Z", "2026-12-16T24:00:00Z",
                          "2026-12-16T00:27:40 UTC", "2026-12-16T00:27:40+05:60"})
    EXPECT_FALSE(ParseZonedTime(bad, bWhole)) << bad;
}

TEST(LineForms, MonitorDurations) {
  // -1 marks a text that is no duration, as 0 is a valid one. The units must fall in size and end
  // in seconds, so 5m and 1s2m fail, and a number too large for the result fails instead of
  // wrapping. Two weeks and 5 s are 1,209,600 + 5.
  const std::pair<const char*, int64_t> cases[] = {{"0s", 0},
                                                   {"11s", 11},
                                                   {"01m05s", 65},
                                                   {"1d02h03m04s", 93784},
                                                   {"2w0d00h00m05s", 1209605},
                                                   {"Exception!", -1},
                                                   {"5m", -1},
                                                   {"1s2m", -1},
                                                   {"99999999999999999999s", -1},
                                                   {"", -1}};
  for (const auto& [text, seconds] : cases) EXPECT_EQ(ParseMonitorDuration(text), seconds) << text;
  for (const auto& [text, seconds] : cases) {
    // The good texts must also come back from FormatDuration, which takes milliseconds: 65,000
    // gives 01m05s. The test for '2' leaves out the text in weeks. The check of seconds comes
    // first and drops the texts that are no durations.
    if (seconds >= 0 && text[0] != '2') {
      EXPECT_EQ(FormatDuration(seconds * 1000), text);
    }
  }
}

}  // namespace
}  // namespace history
