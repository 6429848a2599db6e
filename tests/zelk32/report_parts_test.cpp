// The pure parts of the exception report and the system queries: report
// text, file name, notice, up time and memory figures.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "Conventions.h"
#include "DateTime.h"
#include "ProgramVersion.h"
#include "ReportParts.h"
#include "Zelk32.h"

namespace {

// Numbers and times here are written with the usual separators.
const bool UsualSeparators = (setenv("LC_ALL", "C", 1), true);

// A fixed host name keeps the expected reports independent of the machine.
tGlobalSettings Settings() {
  tGlobalSettings settings;
  settings.SelfName = "VORLIND";
  settings.Version = VORLIND_VERSION;
  settings.HostName = "HOST1";
  return settings;
}

double ReportTime() { return EncodeDateTime({2026, 1, 22, 14, 39, 5, 7}); }

// Half of 2147352576 is 1073676288, so the used and the available amount are equal and the report
// shows 50.00%. The physical and page file figures are left at their defaults.
tMemoryStatus HalfUsedVirtual() {
  platform::TMemoryFigures system;
  system.TotalVirtual = 2147352576;
  system.AvailVirtual = 1073676288;
  return MemoryStatusFromSystem(system);
}

// The message holds a line break of its own, which the report must carry through unchanged. bBeep
// is set as well, but leaves no mark in the report text.
tExceptionRec FullRecord() {
  tExceptionRec record;
  record.Function = "zelk32.UniticastUDPPacket";
  record.ClassName = "EIdSocketError";
  record.Message = "Socket Error # 10065\r\nNo route to host.";
  record.Trace = 412;
  record.SQL = "select 1";
  record.CallingFunction = "Probe";
  record.Notes = "n";
  record.Count = 3;
  record.bBeep = true;
  return record;
}

// 90061000 ms are 86400000 + 3600000 + 60000 + 1000, that is a day, an hour, a minute and a
// second. The trace appears twice, behind the function name and in an element of its own. A change
// to the order, the spacing or the CRLF line ends fails this test.
TEST(ReportText, FullRecordGivesTheEighteenLines) {
  // Using the constant ties the test to the setting of LC_ALL, which has to happen before the
  // separators are first read.
  ASSERT_TRUE(UsualSeparators);
  const std::string text = ExceptionReportText(FullRecord(), Settings(), ReportTime(),
                                               UpTimeFromTicks(90061000), HalfUsedVirtual());
  EXPECT_EQ(text,
            "<xml>\r\n"
            "<Exception>\r\n"
            "<DateTime>2026-01-22 14:39:05.007</DateTime>\r\n"
            "<MachineUpTime>0w1d01h01m01s</MachineUpTime>\r\n"
            "<UsedMemory>50.00% (1,073,676,288) </UsedMemory>\r\n"
            "<SelfName>VORLIND</SelfName>\r\n"
            "<Version>" VORLIND_VERSION "</Version>\r\n"
            "<Function>zelk32.UniticastUDPPacket:412</Function>\r\n"
            "<Trace>412</Trace>\r\n"
            "<CallingFunction>Probe</CallingFunction>\r\n"
            "<HostName>HOST1</HostName>\r\n"
            "<ClassName>EIdSocketError</ClassName>\r\n"
            "<e.Message>Socket Error # 10065\r\nNo route to host.</e.Message>\r\n"
            "<SQL>select 1</SQL>\r\n"
            "<Notes>n</Notes>\r\n"
            "<Count>3</Count>\r\n"
            "</Exception>\r\n"
            "</xml>\r\n");
}

// Time 0.0 is the start of the day count and is written as 1899-12-30. A default up time has no
// text, so its element stays empty instead of showing zeros, while the default memory status reads
// as 100.00% with 0 bytes used.
TEST(ReportText, EmptyRecordAndFiguresGiveZerosAndEmptyElements) {
  const std::string text = ExceptionReportText(tExceptionRec{}, tGlobalSettings{}, 0.0,
                                               tMachineUpTime{}, tMemoryStatus{});
  EXPECT_EQ(text,
            "<xml>\r\n"
            "<Exception>\r\n"
            "<DateTime>1899-12-30 00:00:00.000</DateTime>\r\n"
            "<MachineUpTime></MachineUpTime>\r\n"
            "<UsedMemory>100.00% (0) </UsedMemory>\r\n"
            "<SelfName></SelfName>\r\n"
            "<Version></Version>\r\n"
            "<Function>:0</Function>\r\n"
            "<Trace>0</Trace>\r\n"
            "<CallingFunction></CallingFunction>\r\n"
            "<HostName></HostName>\r\n"
            "<ClassName></ClassName>\r\n"
            "<e.Message></e.Message>\r\n"
            "<SQL></SQL>\r\n"
            "<Notes></Notes>\r\n"
            "<Count>0</Count>\r\n"
            "</Exception>\r\n"
            "</xml>\r\n");
}

TEST(ReportText, ValuesAreWrittenUnescapedAndNegativeNumbersSigned) {
  tExceptionRec record;
  record.Function = "f";
  record.Message = "a<b & c\nd";
  record.Trace = -5;
  record.Count = -1;
  const std::string text = ExceptionReportText(record, Settings(), ReportTime(),
                                               tMachineUpTime{}, tMemoryStatus{});
  EXPECT_NE(text.find("\r\n<e.Message>a<b & c\nd</e.Message>\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n<Function>f:-5</Function>\r\n<Trace>-5</Trace>\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\r\n<Count>-1</Count>\r\n"), std::string::npos);
  // 18 line ends of the report and the bare line feed inside the message make 19, so nothing was
  // added or turned into CRLF.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 19);
}

// Here the report text is dropped and only the callback matters. It gets 13 rising numbers, fewer
// than the 18 lines, so not every line has a checkpoint. Renumbering or reordering the steps has
// to be matched here.
TEST(ReportText, CheckpointsFollowTheLinesInOrder) {
  std::vector<int32_t> traces;
  ExceptionReportText(FullRecord(), Settings(), ReportTime(), tMachineUpTime{},
                      tMemoryStatus{}, [&traces](int32_t trace) { traces.push_back(trace); });
  EXPECT_EQ(traces, (std::vector<int32_t>{230, 300, 305, 310, 315, 320, 325, 330, 340, 350, 360,
                                          370, 380}));
}

TEST(ReportNotice, NamesFunctionTraceFileSelfNameAndVersion) {
  tExceptionRec record = FullRecord();
  tSyslogRec notice = ExceptionNotice(record, "E!VORLIND-20260122143905007.xml", Settings());
  EXPECT_EQ(notice.ID, 5003);
  EXPECT_EQ(notice.Msg,
            "EXCEPTION:Func=zelk32.UniticastUDPPacket Trace=412 "
            "File=\"E!VORLIND-20260122143905007.xml\" SelfNameVORLIND Version=" VORLIND_VERSION);
  // The same record again with a negative trace and empty settings: the sign is kept, and the
  // missing name and version leave their places in the notice empty.
  record.Trace = -5;
  notice = ExceptionNotice(record, "x", tGlobalSettings{});
  EXPECT_EQ(notice.Msg,
            "EXCEPTION:Func=zelk32.UniticastUDPPacket Trace=-5 File=\"x\" SelfName Version=");
}

// An empty pattern gives the same name as "E!{selfname}-{timestamp}.xml". Placeholders match in
// lower case only, may stand in either order, and a second one of the same kind remains as text. A
// pattern without placeholders, such as report.xml, gives the same name for every report. A folder
// part in front is kept.
TEST(ReportFileName, ReplacesTheFirstExactPlaceholderOfEachKind) {
  const struct {
    const char* Pattern;
    const char* Name;
  } cases[] = {
      {"", "E!VORLIND-20260122143905007.xml"},
      {"E!{selfname}-{timestamp}.xml", "E!VORLIND-20260122143905007.xml"},
      {"{timestamp}-{timestamp}.xml", "20260122143905007-{timestamp}.xml"},
      {"{selfname}{selfname}.log", "VORLIND{selfname}.log"},
      {"{SelfName}-{TimeStamp}.xml", "{SelfName}-{TimeStamp}.xml"},
      {"{SELFNAME}{timestamp}", "{SELFNAME}20260122143905007"},
      {"report.xml", "report.xml"},
      {"sub/{timestamp}_{selfname}", "sub/20260122143905007_VORLIND"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExceptionReportFileName(c.Pattern, "VORLIND", "20260122143905007"), c.Name)
        << c.Pattern;
  }
}

// Milliseconds are cut and not rounded: 999 ticks give 0 seconds, and 604799999 is still one
// second short of a week. Days follows the same whole seconds, so that case gives 604799 / 86400 =
// 6.99998843 and 999 ticks give 0.0. The largest 32-bit count, 4294967295, comes to 49 days and
// some 17 hours, hence 7w0d17h02m47s.
TEST(UpTime, SplitsTheTickCount) {
  const struct {
    uint32_t Ticks;
    const char* Text;
    double Days;
  } cases[] = {
      {90061000, "0w1d01h01m01s", 1.04237269},
      {4294967295u, "7w0d17h02m47s", 49.71026620},
      {604799999, "0w6d23h59m59s", 6.99998843},
      {604800000, "1w0d00h00m00s", 7.0},
      {1483506789, "2w3d04h05m06s", 17.17020833},
      {999, "0w0d00h00m00s", 0.0},
      {0, "0w0d00h00m00s", 0.0},
  };
  for (const auto& c : cases) {
    const tMachineUpTime upTime = UpTimeFromTicks(c.Ticks);
    EXPECT_EQ(upTime.Text, c.Text) << c.Ticks;
    EXPECT_EQ(upTime.Ticks, int64_t{c.Ticks});
    // The table gives eight decimals, so half a unit of the last is allowed. That is about 0.4 ms,
    // far less than a wrongly kept 999 ms would add.
    EXPECT_NEAR(upTime.Days, c.Days, 5e-9) << c.Ticks;
  }
}

TEST(UpTime, MachineUpTimeReadsTheTickCount) {
  tMachineUpTime upTime;
  MachineUpTime(upTime);
  const int64_t ticks = platform::TickCount();
  // The count moves on between the two readings, so up to a second of difference is accepted.
  EXPECT_NEAR(static_cast<double>(upTime.Ticks), static_cast<double>(ticks), 1000.0);
  // Splitting the ticks already returned, and not a new reading, keeps this comparison exact.
  EXPECT_EQ(upTime.Text, UpTimeFromTicks(static_cast<uint32_t>(upTime.Ticks)).Text);
}

// Used is total less available, 4000 - 1000 = 3000, and the share is available over total, 1000 /
// 4000 = 25%. The page file is left at 0 to reach the case where the division has to be avoided;
// its share is then 0, and the status still counts as valid.
TEST(MemoryStatus, FiguresFromTheSystemGiveUsedAndAvailableShare) {
  platform::TMemoryFigures system;
  system.TotalPhys = 4000;
  system.AvailPhys = 1000;
  system.TotalVirtual = 8000;
  system.AvailVirtual = 8000;
  const tMemoryStatus status = MemoryStatusFromSystem(system);
  EXPECT_EQ(status.Length, 56u);
  EXPECT_EQ(status.UsedPhys, 3000);
  EXPECT_DOUBLE_EQ(status.AvailPhysPct, 25.0);
  EXPECT_EQ(status.TotalPageFile, 0);
  EXPECT_EQ(status.AvailPageFilePct, 0.0);  // a total of 0 does not fail
  EXPECT_EQ(status.UsedVirtual, 0);
  EXPECT_DOUBLE_EQ(status.AvailVirtualPct, 100.0);
  EXPECT_TRUE(status.Valid);
}

TEST(MemoryStatus, TheMachineFiguresAreConsistent) {
  tMemoryStatus status;
  // A stale value on purpose: if the call left UsedPhys alone, the check of used against total
  // less available below would show it.
  status.UsedPhys = 77;
  GetMemoryStatus(status);
  // The call must leave the depth as it found it, here 0.
  EXPECT_EQ(GlobalSettings.CallDepth, 0);
  EXPECT_TRUE(status.Valid);
  EXPECT_EQ(status.Length, 56u);
  EXPECT_GT(status.TotalPhys, 0);
  EXPECT_GT(status.TotalVirtual, int64_t{1} << 31);  // 64-bit figures, not clipped
  // One set of checks for all three areas. Only the relations between the figures are tested,
  // since the amounts depend on the machine; a page file total of 0 passes too, with a share of 0.
  const struct {
    int64_t Total, Avail, Used;
    double Pct;
  } areas[] = {
      {status.TotalPhys, status.AvailPhys, status.UsedPhys, status.AvailPhysPct},
      {status.TotalPageFile, status.AvailPageFile, status.UsedPageFile, status.AvailPageFilePct},
      {status.TotalVirtual, status.AvailVirtual, status.UsedVirtual, status.AvailVirtualPct},
  };
  for (const auto& area : areas) {
    EXPECT_EQ(area.Used, area.Total - area.Avail);
    EXPECT_GE(area.Avail, 0);
    EXPECT_LE(area.Avail, area.Total);
    EXPECT_GE(area.Pct, 0.0);
    EXPECT_LE(area.Pct, 100.0);
  }
}

}  // namespace
