// Date-times, number formats and console colours.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "DateTime.h"
#include "Formats.h"
#include "Platform.h"

namespace {

TEST(DateTime, KnownDaysAndRoundTrip) {
  EXPECT_EQ(EncodeDateTime({1899, 12, 30, 0, 0, 0, 0}), 0.0);
  EXPECT_EQ(EncodeDateTime({1900, 1, 1, 0, 0, 0, 0}), 2.0);
  EXPECT_EQ(EncodeDateTime({2000, 1, 1, 12, 0, 0, 0}), 36526.5);
  const TDateTimeParts cases[] = {{2026, 12, 15, 23, 59, 59, 999},
                                  {2024, 2, 29, 0, 0, 0, 1},
                                  {1899, 12, 29, 18, 0, 0, 0}};
  for (const TDateTimeParts& p : cases) {
    const TDateTimeParts back = DecodeDateTime(EncodeDateTime(p));
    EXPECT_EQ(back.Year, p.Year);
    EXPECT_EQ(back.Month, p.Month);
    EXPECT_EQ(back.Day, p.Day);
    EXPECT_EQ(back.Hour, p.Hour);
    EXPECT_EQ(back.Minute, p.Minute);
    EXPECT_EQ(back.Second, p.Second);
    EXPECT_EQ(back.Millisecond, p.Millisecond);
  }
}

// A date-time is rounded to the nearest millisecond, halves away from zero.
TEST(DateTime, HalfMillisecondsRoundAwayFromZero) {
  const double ms = 1.0 / MillisecondsPerDay;
  EXPECT_EQ(DecodeDateTime(0.5 * ms).Millisecond, 1);
  EXPECT_EQ(DecodeDateTime(0.49 * ms).Millisecond, 0);
  const TDateTimeParts before = DecodeDateTime(-0.5 * ms);
  EXPECT_EQ(before.Day, 29);
  EXPECT_EQ(before.Hour, 23);
  EXPECT_EQ(before.Millisecond, 999);
  EXPECT_EQ(DecodeDateTime(-0.49 * ms).Millisecond, 0);
}

TEST(Formats, DateTimePatterns) {
  const double t = EncodeDateTime({2026, 1, 2, 3, 4, 5, 67});
  EXPECT_EQ(FormatTimeOfDay(t), "03:04:05");
  EXPECT_EQ(FormatLogDateTime(t), "2026-01-02 03:04:05.067");
  EXPECT_EQ(FormatTimestamp(t), "20260102030405067");
}

struct TNumberCase {
  double Value;
  int Decimals;
  const char* Text;
};

TEST(Formats, GroupedNumbers) {
  const TNumberCase cases[] = {
      {0, 0, "0"},          {0.5, 0, "1"},         {2.5, 0, "3"},        {4999.6, 0, "5,000"},
      {1234567.4, 0, "1,234,567"}, {-1234.5, 0, "-1,235"}, {-0.4, 0, "0"}, {0, 2, "0.00"},
      {25, 2, "25.00"},     {100.0 / 3, 2, "33.33"}, {0.125, 2, "0.13"},  {1234.5, 2, "1,234.50"},
      {-0.5, 2, "-0.50"},   {281474976710655.0, 0, "281,474,976,710,655"},
      {1e20, 0, "100,000,000,000,000,000,000"},  // beyond 64-bit integers
      {9.3e18, 0, "9,300,000,000,000,000,000"},
  };
  for (const TNumberCase& c : cases) {
    EXPECT_EQ(FormatGrouped(c.Value, c.Decimals), c.Text) << c.Value;
  }
}

TEST(Formats, PaddedAndPlainIntegers) {
  EXPECT_EQ(FormatPadded(1, 5), "00001");
  EXPECT_EQ(FormatPadded(-5, 5), "-00005");
  EXPECT_EQ(FormatPadded(71001, 5), "71001");
  EXPECT_EQ(FormatPadded(123456, 5), "123456");
  EXPECT_EQ(IntToStr(-20000), "-20000");
  EXPECT_EQ(IntToStr(1234567), "1234567");
}

// What SetTextColour writes with standard output on fd, read from readFd
// (which must not block when nothing came).
std::string ColourBytes(int fd, int readFd, uint16_t colour) {
  const int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  platform::SetTextColour(colour);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  char buffer[32] = {};
  const ssize_t n = read(readFd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

TEST(Console, ColoursReachATerminalOnly) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(fcntl(master, F_SETFL, O_NONBLOCK), 0);
  unsetenv("NO_COLOR");
  EXPECT_EQ(ColourBytes(slave, master, 10), "\x1b[92m");
  EXPECT_EQ(ColourBytes(slave, master, 12), "\x1b[91m");
  EXPECT_EQ(ColourBytes(slave, master, 14), "\x1b[93m");
  EXPECT_EQ(ColourBytes(slave, master, 7), "\x1b[0m");
  setenv("NO_COLOR", "1", 1);
  EXPECT_EQ(ColourBytes(slave, master, 10), "");
  unsetenv("NO_COLOR");
  close(master);
  close(slave);
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK), 0);
  EXPECT_EQ(ColourBytes(pipeFds[1], pipeFds[0], 10), "");
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(Kernel, TickCountAndComputerName) {
  const uint32_t before = platform::TickCount();
  platform::Sleep(20);
  const uint32_t elapsed = platform::TickCount() - before;
  EXPECT_GE(elapsed, 20u);
  EXPECT_LT(elapsed, 2000u);
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  EXPECT_EQ(platform::ComputerName(), name);
  EXPECT_EQ(platform::ProcessId(), static_cast<uint32_t>(getpid()));
}

// Now() less the offset is the system's UTC time, east and west of Greenwich.
TEST(Clock, UtcOffsetOfTheLocalTime) {
  const char* const saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  for (const auto& [zone, offset] : {std::pair{"XST-5:30", 19800}, std::pair{"YST+3", -10800}}) {
    setenv("TZ", zone, 1);
    tzset();
    EXPECT_EQ(platform::UtcOffsetSeconds(), offset) << zone;
    const double unixSeconds = (platform::Now() - 25569.0) * 86400.0 - offset;
    EXPECT_NEAR(unixSeconds, static_cast<double>(time(nullptr)), 2.0) << zone;
  }
  if (saved) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(Files, RegularFilesAndTakenNames) {
  char folder[] = "/tmp/vorlind-files-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string base = folder;
  std::FILE* file = std::fopen((base + "/file").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  ASSERT_EQ(symlink((base + "/file").c_str(), (base + "/link").c_str()), 0);
  ASSERT_EQ(symlink((base + "/missing").c_str(), (base + "/dangling").c_str()), 0);
  const struct {
    const char* Name;
    bool Regular, Taken;
  } cases[] = {
      {"/file", true, true},      {"/link", true, true},    {"/dangling", false, true},
      {"/missing", false, false}, {"", false, true},  // the folder itself
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::IsRegularFile(base + c.Name), c.Regular) << c.Name;
    // A new file is never made through a link, not even a dangling one.
    EXPECT_EQ(platform::CreateNewFile(base + c.Name, "x") == platform::TCreateOutcome::NameTaken,
              c.Taken)
        << c.Name;
  }
  for (const char* name : {"/file", "/link", "/dangling", "/missing"}) unlink((base + name).c_str());
  rmdir(folder);
}

// The figures come from /proc/meminfo and /proc/self/status: the commit
// limit and the process's size exist nowhere else, so a reader that finds
// no figure leaves them 0.
TEST(Memory, FiguresAreReadFromProc) {
  const platform::TMemoryFigures status = platform::MemoryFigures();
  struct sysinfo info {};
  ASSERT_EQ(sysinfo(&info), 0);
  EXPECT_EQ(status.TotalPhys, uint64_t{info.totalram} * info.mem_unit);  // MemTotal
  EXPECT_GT(status.AvailPhys, 0u);
  EXPECT_LE(status.AvailPhys, status.TotalPhys);
  EXPECT_GT(status.TotalPageFile, 0u);  // CommitLimit
  EXPECT_GT(status.TotalVirtual, status.AvailVirtual);  // VmSize, a few MiB at least
  EXPECT_GT(status.TotalVirtual - status.AvailVirtual, uint64_t{1} << 20);
}

}  // namespace
