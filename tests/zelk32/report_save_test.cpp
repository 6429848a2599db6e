// SaveExceptionRecAsXML with real files in a temporary folder, and the
// failure reports of the system queries. The clock, tones, tick count and
// memory figures come from a fake library environment.
#include <stdlib.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "Conventions.h"
#include "DateTime.h"
#include "Exception.h"
#include "FakeLibraryEnvironment.h"
#include "Platform.h"
#include "ProgramVersion.h"
#include "Zelk32.h"
#include "report_temp_dir.h"

namespace {

// Set while the program's globals are initialised, before a test can format anything, since the
// separators are read only once. The comma expression gives true, which SetUp asserts.
const bool UsualSeparators = (setenv("LC_ALL", "C", 1), true);

DECLARE_EXCEPTION_CLASS(EInjectedFailure, Exception);

// Date-time values count in days, so this is one millisecond as a fraction of a day.
constexpr double Millisecond = 1.0 / MillisecondsPerDay;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test gets a fresh folder, clock and environment, and known global settings that TearDown
// resets. The expected file names and texts rest on the values set here, so a change in SetUp
// reaches most of the tests.
class ReportSave : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UsualSeparators);
    // Needed for a report to be written at all: without it SaveExceptionRecAsXML does nothing but
    // clear the file name.
    GlobalSettings.SelfName = "VORLIND";
    GlobalSettings.Version = VORLIND_VERSION;
    GlobalSettings.HostName = "HOST1";
    GlobalSettings.ExceptionFolder = Folder.Path + "/";
    // 90,061 seconds are one day, one hour, one minute and one second, which the report shows as
    // 0w1d01h01m01s.
    Clock.Tick = 90061000u;
    Fake.ClockInUse = &Clock;
    // Half of the address space is free, so the reports show 2,147,352,576 - 1,073,676,288 =
    // 1,073,676,288 bytes in use, or 50.00%.
    Fake.Figures = [] {
      platform::TMemoryFigures system{};
      system.TotalVirtual = 2147352576;
      system.AvailVirtual = 1073676288;
      return system;
    };
    SetClock(1);
  }

  void TearDown() override { GlobalSettings = tGlobalSettings{}; }

  // A clock that starts at 2026-01-22 14:39:05.007 and moves on by one
  // millisecond every readsPerMs reads.
  void SetClock(int readsPerMs) {
    // Starting again at zero makes the first read give .007 whatever was read before, so a loop
    // over cases can expect the same names each time.
    Clock.Reads = 0;
    Clock.ReadsPerMs = readsPerMs;
  }

  // Makes the report's own work fail at the checkpoint of the trace number,
  // once or every time; counts the failures.
  void FailAt(int32_t trace, bool everyTime) {
    // A one-time failure depends on Failures being zero, so a test that arms this again must reset
    // the count first. Without that the failure would never come. The report about the failure
    // passes the same checkpoint, and fails there too only when everyTime is set.
    Fake.Checkpoint = [this, trace, everyTime](int32_t reached) {
      if (reached != trace || (!everyTime && Failures > 0)) return;
      // Counted before the throw, so that Failures tells how often the checkpoint really failed.
      ++Failures;
      throw EInjectedFailure("injected at " + std::to_string(trace));
    };
  }

  std::string Report(const std::string& name) const { return ReadFileBytes(Folder / name); }

  // Its date-time moves on as it is read; its ticks fail the first
  // FailTicks reads.
  struct TReportClock final : TFakeClock {
    double Now() override {
      // The division is between integers, so the time moves in whole milliseconds: with ReadsPerMs
      // at 10, reads 0 to 9 give .007 and reads 10 to 19 give .008. With 1, each read is a
      // millisecond later than the one before.
      return EncodeDateTime({2026, 1, 22, 14, 39, 5, 7}) + Reads++ / ReadsPerMs * Millisecond;
    }
    uint32_t Ticks() override {
      // Counts down, so that a query can fail while the report about that failure reads the ticks
      // successfully.
      if (FailTicks > 0) {
        --FailTicks;
        throw EInjectedFailure("no ticks");
      }
      return TFakeClock::Ticks();
    }
    int Reads = 0, ReadsPerMs = 1, FailTicks = 0;
  };

  TTempDir Folder;
  TReportClock Clock;
  // Declared after the clock and so destroyed before it: the environment holds a pointer to Clock
  // and must be out of force before the clock goes.
  TFakeLibraryEnvironment Fake;
  int Failures = 0;
};

// Distinct values, so that each can be told apart in the report. The message holds a line break
// that must come through unchanged, and bBeep is not set, so tones in a test come from a flag it
// sets itself or from a report about a failure.
tExceptionRec ProbeRecord() {
  tExceptionRec record;
  record.Function = "main()";
  record.ClassName = "EIdSocketError";
  record.Message = "Socket Error # 10065\r\nNo route to host.";
  record.Trace = 412;
  record.SQL = "select 1";
  record.CallingFunction = "Probe";
  record.Notes = "n";
  record.Count = 3;
  return record;
}

// Frequency and length in milliseconds of the four tones, in the order sounded; comparing the
// whole list also catches an alarm sounded twice.
const std::vector<TTone> Alarm = {{200, 50}, {400, 50}, {800, 50}, {1600, 50}};

TEST_F(ReportSave, WritesTheReportAndSoundsTheAlarm) {
  tExceptionRec record = ProbeRecord();
  record.bBeep = true;
  std::string fileName;
  SaveExceptionRecAsXML(record, fileName);
  // The name is one millisecond later than the DateTime inside the report, because the clock moves
  // on with each read: the first read gives .007 for the text, the second .008 for the name.
  EXPECT_EQ(fileName, "E!VORLIND-20260122143905008.xml");
  EXPECT_EQ(Folder.Entries(), std::vector<std::string>{fileName});
  EXPECT_EQ(Report(fileName),
            "<xml>\r\n"
            "<Exception>\r\n"
            "<DateTime>2026-01-22 14:39:05.007</DateTime>\r\n"
            "<MachineUpTime>0w1d01h01m01s</MachineUpTime>\r\n"
            "<UsedMemory>50.00% (1,073,676,288) </UsedMemory>\r\n"
            "<SelfName>VORLIND</SelfName>\r\n"
            "<Version>" VORLIND_VERSION "</Version>\r\n"
            "<Function>main():412</Function>\r\n"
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
  EXPECT_EQ(Fake.Tones, Alarm);
  EXPECT_EQ(GlobalSettings.CallDepth, 0);
}

TEST_F(ReportSave, NoToneWithoutBeep) {
  std::string fileName;
  SaveExceptionRecAsXML(ProbeRecord(), fileName);
  EXPECT_EQ(Folder.Entries().size(), 1u);
  EXPECT_TRUE(Fake.Tones.empty());
}

TEST_F(ReportSave, NoSelfNameNoReport) {
  GlobalSettings.SelfName.clear();
  // Filled beforehand to show that the name is cleared even when no report is made.
  std::string fileName = "earlier";
  tExceptionRec record = ProbeRecord();
  record.bBeep = true;
  SaveExceptionRecAsXML(record, fileName);
  EXPECT_EQ(fileName, "");
  EXPECT_TRUE(Folder.Entries().empty());
  EXPECT_TRUE(Fake.Tones.empty());
  EXPECT_EQ(GlobalSettings.CallDepth, 0);
}

TEST_F(ReportSave, UnwritableFolderStillSoundsAndNamesTheFile) {
  // This folder is never created, so the write fails after the name has been built; the caller
  // still learns the name and hears the alarm.
  GlobalSettings.ExceptionFolder = Folder / "missing/";
  tExceptionRec record = ProbeRecord();
  record.bBeep = true;
  std::string fileName;
  SaveExceptionRecAsXML(record, fileName);
  EXPECT_EQ(fileName, "E!VORLIND-20260122143905008.xml");
  EXPECT_TRUE(Folder.Entries().empty());
  EXPECT_EQ(Fake.Tones, Alarm);
}

// The console hears once that reports cannot be written, with the folder
// and the system's reason, and once that they can again; then once more
// when they cannot again.
TEST_F(ReportSave, UnwritableFolderIsToldOnceAndWhenWritableAgain) {
  std::string console;
  // Collects all console output, so that the comparisons below also fail on a message too many.
  Fake.Console = [&console](std::string_view text) { console += text; };
  const std::string folder = Folder / "missing/";
  GlobalSettings.ExceptionFolder = folder;
#ifdef _WIN32
  const std::string reason =
      platform::SystemErrorText(3);  // ERROR_PATH_NOT_FOUND, as wine words it
#else
  const std::string reason = "No such file or directory";
#endif
  const std::string unwritable = "Exception reports cannot be written in the folder " + folder +
                                 ": " + reason +
                                 ". They are lost while this lasts; this is told once.\r\n";
  const std::string writable =
      "Exception reports can be written in the folder " + folder + " again.\r\n";
  std::string fileName;
  SaveExceptionRecAsXML(ProbeRecord(), fileName);
  // The second loss in a row must add nothing to the console.
  SaveExceptionRecAsXML(ProbeRecord(), fileName);
  EXPECT_EQ(console, unwritable);
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  SaveExceptionRecAsXML(ProbeRecord(), fileName);
  SaveExceptionRecAsXML(ProbeRecord(), fileName);
  EXPECT_EQ(console, unwritable + writable);
  // Folder lists just the subfolder, since the two reports that succeeded lie inside it.
  EXPECT_EQ(Folder.Entries(), std::vector<std::string>{"missing"});
  // Takes the folder away together with its reports, so the next save fails anew and the message
  // is due once more.
  std::filesystem::remove_all(folder);
  SaveExceptionRecAsXML(ProbeRecord(), fileName);
  EXPECT_EQ(console, unwritable + writable + unwritable);
}

#ifndef _WIN32
// Without a folder of their own reports go to the current one, which the
// console names in full, also after it has been removed.
TEST_F(ReportSave, VanishedCurrentFolderIsNamedInFull) {
  std::string console;
  Fake.Console = [&console](std::string_view text) { console += text; };
  GlobalSettings.ExceptionFolder.clear();
  const std::string folder = Folder / "work";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::filesystem::path before = std::filesystem::current_path();
  // A POSIX system lets a process stay in a folder that is then removed, so the relative file name
  // has nowhere to go, and the folder's path has to be known from before the removal.
  std::filesystem::current_path(folder);
  std::filesystem::remove(folder);
  std::string fileName;
  SaveExceptionRecAsXML(ProbeRecord(), fileName);
  // Restored before the check, so that whatever runs next in this process has a current folder
  // that exists.
  std::filesystem::current_path(before);
  EXPECT_EQ(console, "Exception reports cannot be written in the folder " + folder +
                         ": No such file or directory. They are lost while this lasts; this is "
                         "told once.\r\n");
}

// A stop that comes while the report is written ends the process once the
// report has its name, whole; no temporary file stays.
TEST_F(ReportSave, StopWhileTheReportIsWrittenLeavesItWhole) {
  // The process number is asked for when the callback runs, which is in the child, so the signal
  // stops the child and not the test program.
  Fake.FileWritten = [] { kill(getpid(), SIGTERM); };
  const pid_t child = fork();
  if (child == 0) {
    // Called after the fork, so that the changed handling of stop requests stays within the child.
    platform::EndOnStopRequests();
    std::string fileName;
    SaveExceptionRecAsXML(ProbeRecord(), fileName);
    // Leaves without running destructors or the rest of the test program, which belong to the
    // parent. The normal exit also fails the WIFSIGNALED check below.
    _exit(20);  // the stop did not end the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  ASSERT_EQ(Folder.Entries(), std::vector<std::string>{"E!VORLIND-20260122143905008.xml"});
  const std::string report = Report("E!VORLIND-20260122143905008.xml");
  EXPECT_TRUE(report.starts_with("<xml>\r\n") && report.ends_with("</Exception>\r\n</xml>\r\n"))
      << report;
}

#endif

// A write that fails before the report has its name leaves no file at all;
// the failure is reported as the report's own, which fails the same way.
TEST_F(ReportSave, WriteFailingBeforeTheNameLeavesNothing) {
  // Throws on each call: once for the probe's report and once for the report about that failure.
  // The count of two shows that no third report is tried.
  Fake.FileWritten = [this] {
    ++Failures;
    throw EInjectedFailure("injected before the name");
  };
  std::string fileName;
  SaveExceptionRecAsXML(ProbeRecord(), fileName);
  EXPECT_EQ(Failures, 2);
  EXPECT_TRUE(Folder.Entries().empty());
  EXPECT_EQ(GlobalSettings.CallDepth, 0);
}

TEST_F(ReportSave, FolderIsJoinedAsItStands) {
  // Without a closing slash "sub" becomes the start of the file name: the report lands in Folder
  // as "subE!VORLIND-..." and not in a folder named sub.
  GlobalSettings.ExceptionFolder = Folder / "sub";
  std::string fileName;
  SaveExceptionRecAsXML(ProbeRecord(), fileName);
  EXPECT_EQ(Folder.Entries(), std::vector<std::string>{"sub" + fileName});
}

TEST_F(ReportSave, ReportsWithinOneMillisecondGetFilesOfTheirOwn) {
  // Ten reads to a millisecond let both reports begin within .007. The second finds that name
  // taken and moves on to .008.
  SetClock(10);
  std::string first, second;
  SaveExceptionRecAsXML(ProbeRecord(), first);
  SaveExceptionRecAsXML(ProbeRecord(), second);
  EXPECT_EQ(first, "E!VORLIND-20260122143905007.xml");
  EXPECT_EQ(second, "E!VORLIND-20260122143905008.xml");
  EXPECT_EQ(Folder.Entries(), (std::vector<std::string>{first, second}));
}

// A name taken by something the report did not make, say another monitor's
// report or a folder, is left as it is; the report takes the next free
// millisecond, however far on that is.
TEST_F(ReportSave, TakenNamesAreLeftAsTheyAreAndTheNextMillisecondTaken) {
  struct TTakenCase {
    const char* Name;
    std::vector<std::string> Files, Folders;  // taken names, from 14:39:05.008 on
    std::string Expected;
  };
  const std::string Stem = "E!VORLIND-20260122143905";
  const TTakenCase cases[] = {
      {"a file", {Stem + "008.xml"}, {}, Stem + "009.xml"},
      {"a folder", {}, {Stem + "008.xml"}, Stem + "009.xml"},
      {"three in a row", {Stem + "008.xml", Stem + "010.xml"}, {Stem + "009.xml"},
       Stem + "011.xml"},
  };
  for (const TTakenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir folder;
    GlobalSettings.ExceptionFolder = folder.Path + "/";
    // Restarts the clock for each case, so that .008 is again the first name tried. In the last
    // case .008, .009 and .010 are taken by files and a folder in turn, which leaves .011.
    SetClock(1);
    for (const std::string& name : c.Files) WriteFileBytes(folder / name, "other");
    for (const std::string& name : c.Folders) std::filesystem::create_directory(folder / name);
    std::string fileName;
    SaveExceptionRecAsXML(ProbeRecord(), fileName);
    EXPECT_EQ(fileName, c.Expected);
    EXPECT_TRUE(Contains(ReadFileBytes(folder / c.Expected), "<Trace>412</Trace>"));
    // The content is compared, not just the presence, since a report written over the file would
    // keep its name.
    for (const std::string& name : c.Files) EXPECT_EQ(ReadFileBytes(folder / name), "other");
    for (const std::string& name : c.Folders)
      EXPECT_TRUE(std::filesystem::is_directory(folder / name));
  }
}

TEST_F(ReportSave, ReportsInQuickSuccessionOnTheRealClock) {
  // Several of these saves may fall within one millisecond of the real clock, and still each must
  // leave its own file.
  Fake.ClockInUse = &platform::SystemClock();
  for (int i = 0; i < 5; ++i) {
    std::string fileName;
    SaveExceptionRecAsXML(ProbeRecord(), fileName);
  }
  EXPECT_EQ(Folder.Entries().size(), 5u);
}

TEST_F(ReportSave, PatternWithoutTimestampReplacesItsFile) {
  tExceptionRec record = ProbeRecord();
  // Without a timestamp the name cannot move on to a free millisecond, so the second report takes
  // the place of the first.
  record.FileName = "{selfname}.xml";
  std::string fileName;
  SaveExceptionRecAsXML(record, fileName);
  record.Message = "second";
  SaveExceptionRecAsXML(record, fileName);
  EXPECT_EQ(fileName, "VORLIND.xml");
  EXPECT_EQ(Folder.Entries(), std::vector<std::string>{"VORLIND.xml"});
  EXPECT_TRUE(Contains(Report("VORLIND.xml"), "<e.Message>second</e.Message>\r\n"));
}

TEST_F(ReportSave, OwnFailureIsReportedOnceUnderTheReportsLabel) {
  const struct {
    int32_t Trace;
    size_t Files;     // the relabelled report, and the first one when written
    bool NameBuilt;
  } cases[] = {{230, 1, false}, {325, 1, false}, {380, 1, false}, {420, 1, true},
               {460, 2, true},  {480, 2, true}};
  for (const auto& c : cases) {
    TTempDir folder;
    GlobalSettings.ExceptionFolder = folder.Path + "/";
    // A pattern of its own for the settings, by which the report about the failure can be
    // recognised below.
    GlobalSettings.ExceptionFileName = "{selfname}-{timestamp}.own.xml";
    Fake.Tones.clear();
    Failures = 0;
    FailAt(c.Trace, false);
    const tExceptionRec record = ProbeRecord();
    // A copy is passed, so that it can be compared with the original: relabelling the nested
    // report must not reach the caller's record.
    tExceptionRec passed = record;
    std::string fileName;
    SaveExceptionRecAsXML(passed, fileName);

    EXPECT_EQ(passed.Function, record.Function);
    EXPECT_EQ(passed.Trace, record.Trace);
    EXPECT_EQ(GlobalSettings.CallDepth, 0);
    // The probe record does not ask for a beep, so this one alarm belongs to the report about the
    // failure.
    EXPECT_EQ(Fake.Tones, Alarm) << c.Trace;
    EXPECT_EQ(fileName.empty(), !c.NameBuilt) << c.Trace;
    const std::vector<std::string> files = folder.Entries();
    ASSERT_EQ(files.size(), c.Files) << c.Trace;
    // The report about the failure is the last entry; where the first report was written too, that
    // one comes before it.
    const std::string nested = files.back();
    EXPECT_EQ(nested.find("VORLIND-"), 0u) << "pattern of the settings: " << nested;
    EXPECT_TRUE(c.Files == 1 || files.front() == fileName);
    const std::string text = ReadFileBytes(folder / nested);
    const std::string trace = std::to_string(c.Trace);
    // Label and trace number are those of the failed save, while the calling function, and further
    // down SQL, notes and count, are carried over from the record being saved. Class name and
    // message are the failure's.
    EXPECT_TRUE(Contains(text, "<Function>zelk32.SaveExceptionRecAsXML:" + trace +
                                   "</Function>\r\n<Trace>" + trace + "</Trace>\r\n"
                                   "<CallingFunction>Probe</CallingFunction>\r\n"))
        << text;
    EXPECT_TRUE(Contains(text, "<ClassName>EInjectedFailure</ClassName>\r\n<e.Message>injected at " +
                                   trace + "</e.Message>\r\n<SQL>select 1</SQL>\r\n"
                                   "<Notes>n</Notes>\r\n<Count>3</Count>\r\n"))
        << text;
  }
}

TEST_F(ReportSave, RecurringOwnFailureEnds) {
  const struct {
    int32_t Trace;
    size_t Files;
  } cases[] = {{300, 0}, {480, 2}};
  for (const auto& c : cases) {
    TTempDir folder;
    GlobalSettings.ExceptionFolder = folder.Path + "/";
    Failures = 0;
    FailAt(c.Trace, true);
    std::string fileName;
    SaveExceptionRecAsXML(ProbeRecord(), fileName);
    EXPECT_EQ(Failures, 2) << c.Trace;
    EXPECT_EQ(folder.Entries().size(), c.Files) << c.Trace;
    EXPECT_EQ(GlobalSettings.CallDepth, 0);
  }
}

TEST_F(ReportSave, MemoryQueryFailingEveryTimeInsideAReportEnds) {
  // The probe's report asks for the memory figures and fails, which starts a report about that
  // query. That one asks as well and fails again, but no further report follows, so there are two
  // files.
  Fake.Figures = []() -> platform::TMemoryFigures { throw EInjectedFailure("no figures"); };
  std::string fileName;
  SaveExceptionRecAsXML(ProbeRecord(), fileName);
  const std::vector<std::string> files = Folder.Entries();
  ASSERT_EQ(files.size(), 2u);
  // The nested report is finished before the outer one is named, so the outer one has the later
  // timestamp and comes second.
  EXPECT_EQ(files[1], fileName);
  EXPECT_TRUE(Contains(Report(files[0]), "<Function>zelk32.GetMemoryStatus:100</Function>"));
  EXPECT_TRUE(Contains(Report(files[1]), "<Function>main():412</Function>"));
  // With no figures the report is still written, and a total of zero is shown as 100.00% (0) and
  // not divided by.
  EXPECT_TRUE(Contains(Report(files[1]), "<UsedMemory>100.00% (0) </UsedMemory>"));
  EXPECT_EQ(GlobalSettings.CallDepth, 0);
}

TEST_F(ReportSave, MemoryQueryFailureIsReported) {
  // Shared, because a std::function may be copied and the copies must go on with the same count.
  auto failures = std::make_shared<int>(0);
  Fake.Figures = [failures] {
    // Only the first query fails, so the report about it can read figures itself: 100 in total and
    // none free give the 100.00% (100) expected below.
    if ((*failures)++ == 0) throw EInjectedFailure("no figures");
    platform::TMemoryFigures system{};
    system.TotalVirtual = 100;
    return system;
  };
  tMemoryStatus status;
  // Filled in beforehand, to show that a failed query clears old figures and does not leave them
  // looking valid.
  status.TotalPhys = 5;
  status.Valid = true;
  GetMemoryStatus(status);
  EXPECT_FALSE(status.Valid);
  EXPECT_EQ(status.TotalPhys, 0);
  EXPECT_EQ(GlobalSettings.CallDepth, 0);
  const std::vector<std::string> files = Folder.Entries();
  ASSERT_EQ(files.size(), 1u);
  const std::string text = Report(files[0]);
  EXPECT_TRUE(Contains(text, "<Function>zelk32.GetMemoryStatus:100</Function>")) << text;
  EXPECT_TRUE(Contains(text, "<ClassName>EInjectedFailure</ClassName>\r\n"
                             "<e.Message>no figures</e.Message>"));
  EXPECT_TRUE(Contains(text, "<UsedMemory>100.00% (100) </UsedMemory>")) << text;
  EXPECT_EQ(Fake.Tones, Alarm);
}

TEST_F(ReportSave, UpTimeFailureIsReportedAndLeavesTheRecord) {
  // One failing read hits MachineUpTime itself; the report about it then reads the ticks, and 1000
  // of them show as one second.
  Clock.FailTicks = 1;
  Clock.Tick = 1000;
  // Unlike the memory query, a failed up-time query keeps what the record held.
  tMachineUpTime upTime{"kept", 5, 1.5};
  MachineUpTime(upTime);
  EXPECT_EQ(upTime.Text, "kept");
  EXPECT_EQ(upTime.Ticks, 5);
  const std::vector<std::string> files = Folder.Entries();
  ASSERT_EQ(files.size(), 1u);
  const std::string text = Report(files[0]);
  EXPECT_TRUE(Contains(text, "<MachineUpTime>0w0d00h00m01s</MachineUpTime>")) << text;
  EXPECT_TRUE(Contains(text, "<Function>zelk32.MachineUpTime:0</Function>")) << text;
  EXPECT_EQ(Fake.Tones, Alarm);
}

TEST(HostName, IsTheComputersNameAndStored) {
  GlobalSettings.HostName.clear();
  // Holds only on a machine named vorlind-test, so the test run has to provide that name.
  EXPECT_EQ(GetHostName(), "vorlind-test");
  EXPECT_EQ(GlobalSettings.HostName, "vorlind-test");
  // A plain test has no TearDown, so it resets the shared settings itself.
  GlobalSettings = tGlobalSettings{};
}

}  // namespace
