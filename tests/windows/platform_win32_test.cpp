// The Windows platform layer against what the system itself tells: console
// output, computer name, clocks, regional settings and memory figures.
#include "DateTime.h"
#include "Formats.h"
#include "Platform.h"
#include "Zelk32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <string>

#include "WinTestSupport.h"

namespace {

// Standard output goes to a file of a scratch folder while it lives.
class TStdOutToFile {
 public:
  // The old handle is saved before the file is opened, in the order the fields are declared. The
  // file is opened without sharing, so it cannot be read back until the destructor has closed it.
  explicit TStdOutToFile(const std::string& path)
      : FSaved(GetStdHandle(STD_OUTPUT_HANDLE)),
        FFile(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {
    SetStdHandle(STD_OUTPUT_HANDLE, FFile);
  }
  ~TStdOutToFile() {
    // Restored before the file is closed, so that standard output does not name a closed handle in
    // between.
    SetStdHandle(STD_OUTPUT_HANDLE, FSaved);
    CloseHandle(FFile);
  }
  // A copy would restore the output and close the same handle a second time.
  TStdOutToFile(const TStdOutToFile&) = delete;
  TStdOutToFile& operator=(const TStdOutToFile&) = delete;

 private:
  HANDLE FSaved;
  HANDLE FFile;
};

TEST(Console, OutputIsWrittenByteForByte) {
  TWinScratchFolder folder;
  // The length is given because of the zero byte inside: a string made from the literal alone
  // would end there. The other bytes are ones a text-mode write or read could change, such as a
  // bare LF or the 0x1A that ends a text file.
  std::string text("line\r\nbare LF\nbare CR\r\0\xff\x1a end\r\n", 32);
  // Long enough that a write cut short would show in the comparison.
  text += std::string(200000, 'x') + "\r\n";
  {
    // The inner block ends the redirection before the file is read below.
    TStdOutToFile redirected(folder.Path + "\\out.txt");
    platform::WriteStdOut(text);
    platform::WriteStdOut("");
  }
  EXPECT_EQ(folder.Read("out.txt"), text);
}

TEST(Console, ColoursNeedAConsoleAndWriteNothingElsewhere) {
  TWinScratchFolder folder;
  {
    TStdOutToFile redirected(folder.Path + "\\out.txt");
    platform::SetTextColour(10);
    platform::WriteStdOut("text\r\n");
    platform::SetTextColour(7);
  }
  EXPECT_EQ(folder.Read("out.txt"), "text\r\n");
}

TEST(Kernel, ComputerNameAsTheSystemTellsIt) {
  char expected[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // Goes in as the room in the buffer, closing zero included, and comes back as the length of the
  // name without it.
  DWORD expectedSize = sizeof expected;
  ASSERT_TRUE(::GetComputerNameA(expected, &expectedSize));
  EXPECT_EQ(platform::ComputerName(), expected);
  EXPECT_EQ(platform::ProcessId(), GetCurrentProcessId());
}

TEST(Kernel, HostNameIsTheComputerName) {
  char expected[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD expectedSize = sizeof expected;
  ASSERT_TRUE(::GetComputerNameA(expected, &expectedSize));
  // Cleared first, so that a name found in the settings afterwards was put there by the call.
  GlobalSettings.HostName.clear();
  EXPECT_EQ(GetHostName(), expected);
  EXPECT_EQ(GlobalSettings.HostName, expected);
}

TEST(Files, WriteTextFileLeavesNoHandleOpen) {
  TWinScratchFolder folder;
  DWORD before = 0, after = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
  // The parent folder does not exist, so this covers the way out through a failed open, which must
  // not leak a handle either.
  EXPECT_EQ(WriteTextFile("x", folder.Path + "\\missing\\report.xml", false, ""), -5);
  EXPECT_EQ(WriteTextFile("x", folder.Path + "\\report.xml", true, ""), 0);
  // The flag true appends: "x" and then "y\r\n" give "xy\r\n" below, while the first such call
  // also creates the file.
  EXPECT_EQ(WriteTextFile("y\r\n", folder.Path + "\\report.xml", true, ""), 0);
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
  EXPECT_EQ(after, before);
  EXPECT_EQ(folder.Read("report.xml"), "xy\r\n");
}

TEST(Files, RegularFilesAndTakenNames) {
  TWinScratchFolder folder;
  ASSERT_EQ(WriteTextFile("x", folder.Path + "\\file.txt", false, ""), 0);
  const struct {
    std::string Name;
    bool Regular, Taken;
  } cases[] = {
      {folder.Path + "\\file.txt", true, true},
      {folder.Path + "\\missing.txt", false, false},
      {folder.Path, false, true},
  };
  for (const auto& c : cases) {
    // Asked before the write below, which creates missing.txt and would turn the answer to true.
    EXPECT_EQ(platform::IsRegularFile(c.Name), c.Regular) << c.Name;
    const platform::TWriteOutcome outcome =
        platform::WriteWholeFile(c.Name, "x", platform::TPlacing::NewName);
    EXPECT_EQ(outcome.Outcome == platform::TCreateOutcome::NameTaken, c.Taken) << c.Name;
  }
}

// The replaced file is whole and alone: the temporary one took its name.
TEST(Files, ReplacedFileIsWholeAndNothingElseStays) {
  TWinScratchFolder folder;
  const std::string path = folder.Path + "\\report.xml";
  // Far longer than the new content, so that a write over the old file in place could leave a tail
  // of it behind.
  ASSERT_EQ(WriteTextFile(std::string(10000, 'a'), path, false, ""), 0);
  std::vector<std::string> seen;
  const platform::TWriteOutcome outcome = platform::WriteWholeFile(
      path, "b", platform::TPlacing::Replace, [&] { seen = folder.Entries(); });
  EXPECT_EQ(outcome.Outcome, platform::TCreateOutcome::Created);
  EXPECT_EQ(folder.Read("report.xml"), "b");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"report.xml"});
  // The callback runs while the old report and the temporary file both exist, hence two entries
  // then and one afterwards.
  EXPECT_EQ(seen.size(), 2u);
}

// Wine's tick count moves in steps of about 15 ms: the bounds leave room.
TEST(Kernel, SleepTickCountAndSteadyClockAgree) {
  const uint32_t ticks = platform::TickCount();
  const double steady = platform::SteadyNow();
  platform::Sleep(200);
  // SteadyNow counts in days, so the difference is scaled to milliseconds.
  const double steadyMs = (platform::SteadyNow() - steady) * MillisecondsPerDay;
  // The unsigned difference stays right when the count wraps: 100 less 4294967196 gives 200.
  const uint32_t tickMs = platform::TickCount() - ticks;
  EXPECT_GE(steadyMs, 195.0);
  EXPECT_LT(steadyMs, 2000.0);
  EXPECT_GE(tickMs, 170u);
  EXPECT_LT(tickMs, 2000u);
}

// Encoded by the same function as the expected values elsewhere here, as a number of days, so that
// readings can be compared and subtracted directly.
double LocalTimeNow() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return EncodeDateTime(
      {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds});
}

TEST(Clock, NowIsTheLocalTimeWithMilliseconds) {
  // The two system readings bracket the one under test, so no tolerance is needed; the last check
  // keeps the bracket narrow.
  const double before = LocalTimeNow();
  const double now = platform::Now();
  const double after = LocalTimeNow();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  EXPECT_LT((after - before) * MillisecondsPerDay, 1000.0);
}

// The offset is local time less the system's UTC time, to the minute.
TEST(Clock, UtcOffsetIsLocalTimeLessUtc) {
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  const double utcNow = EncodeDateTime(
      {utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds});
  // The two clocks are read moments apart, and rounding to whole minutes drops that gap: two hours
  // ahead may come out as 119.9999 or 120.0001, and both give 7200 seconds.
  const double minutes = (LocalTimeNow() - utcNow) * 1440.0;
  EXPECT_NEAR(platform::UtcOffsetSeconds(), 60.0 * std::round(minutes), 0.5);
}

std::string LocaleText(LCTYPE item) {
  // Zeroed, so that a query that writes nothing gives an empty text.
  char text[80] = {};
  GetLocaleInfoA(LOCALE_USER_DEFAULT, item, text, sizeof text);
  return text;
}

TEST(Regional, SeparatorsAreTheUsersAndFormatsUseThem) {
  const platform::TRegionalSeparators& separators = platform::RegionalSeparators();
  EXPECT_EQ(separators.Decimal, LocaleText(LOCALE_SDECIMAL));
  EXPECT_EQ(separators.Thousands, LocaleText(LOCALE_STHOUSAND));
  EXPECT_EQ(separators.Time, LocaleText(LOCALE_STIME));
  const std::string& th = separators.Thousands;
  // Built from the separators in force, so that the test holds under whatever settings the user
  // has.
  EXPECT_EQ(FormatGrouped(1234567.891, 2), "1" + th + "234" + th + "567" + separators.Decimal + "89");
  const double t = EncodeDateTime({2026, 1, 2, 3, 4, 5, 67});
  EXPECT_EQ(FormatTimeOfDay(t), "03" + separators.Time + "04" + separators.Time + "05");
}

// The C runtime's printf is mingw's own: long doubles and long longs.
TEST(Formats, NumbersThroughTheCRuntime) {
  // Asserted, since the literals below are right with these separators alone.
  ASSERT_EQ(platform::RegionalSeparators().Thousands, ",") << "wine-run.sh sets LC_ALL=C";
  ASSERT_EQ(platform::RegionalSeparators().Decimal, ".");
  EXPECT_EQ(FormatGrouped(281474976710655.0, 0), "281,474,976,710,655");
  // This and 0.125 are exact halves in binary and round away from zero; rounding to even would
  // give -1,234 and 0.12.
  EXPECT_EQ(FormatGrouped(-1234.5, 0), "-1,235");
  EXPECT_EQ(FormatGrouped(0.125, 2), "0.13");
  EXPECT_EQ(FormatGrouped(100.0 / 3, 2), "33.33");
  // The width counts digits and not the sign: five digits after the minus.
  EXPECT_EQ(FormatPadded(-5, 5), "-00005");
  EXPECT_EQ(FormatPadded(-9223372036854775807LL, 1), "-9223372036854775807");
  // The last millisecond of a year must not round up into the next one.
  EXPECT_EQ(FormatTimestamp(EncodeDateTime({2026, 12, 31, 23, 59, 59, 999})),
            "20261231235959999");
}

TEST(Memory, FiguresAreTheExtendedQuerysSixtyFourBits) {
  const platform::TMemoryFigures figures = platform::MemoryFigures();
  MEMORYSTATUSEX system{};
  // The system refuses the query unless the structure tells its own size.
  system.dwLength = sizeof system;
  ASSERT_TRUE(GlobalMemoryStatusEx(&system));
  EXPECT_EQ(figures.TotalPhys, system.ullTotalPhys);
  EXPECT_EQ(figures.TotalPageFile, system.ullTotalPageFile);
  EXPECT_EQ(figures.TotalVirtual, system.ullTotalVirtual);
  EXPECT_GT(figures.TotalVirtual, uint64_t{1} << 32) << "a 64-bit process's address space";
  // Free memory changes between the two queries, so these figures are held to bounds and not
  // compared with the system's.
  EXPECT_LE(figures.AvailPhys, figures.TotalPhys);
  EXPECT_LE(figures.AvailVirtual, figures.TotalVirtual);
  EXPECT_LE(figures.Load, 100u);
}

}  // namespace
