// Date-times, number formats and console colours.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "DateTime.h"
#include "Formats.h"
#include "Platform.h"
#include "Zelk32.h"

namespace {

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(dir);
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The wait status of a child that runs body and exits with its result: 0
// when that is 0.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

// Pins the platform helpers to exact values where they are fixed, and to what the system itself
// reports where they are not. Date-times are doubles that count days from 1899-12-30 with the time
// of day as the fraction, and the text formats are built on them. The console test changes
// descriptor 1 and NO_COLOR for the whole process, and the file test works in a temporary folder
// that it removes.
TEST(DateTime, KnownDaysAndRoundTrip) {
  EXPECT_EQ(EncodeDateTime({1899, 12, 30, 0, 0, 0, 0}), 0.0);
  EXPECT_EQ(EncodeDateTime({1900, 1, 1, 0, 0, 0, 0}), 2.0);
  EXPECT_EQ(EncodeDateTime({2000, 1, 1, 12, 0, 0, 0}), 36526.5);
  // The cases sit on edges: the last millisecond of a day, which must not carry into the next; a
  // leap day; and a moment before day zero, where the value is negative but the time must still
  // read forward from midnight, 18:00 and not 06:00.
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
  // Minus half a millisecond rounds to -1 ms, which is 23:59:59.999 of the day before day zero;
  // -0.49 ms rounds to 0.
  const TDateTimeParts before = DecodeDateTime(-0.5 * ms);
  EXPECT_EQ(before.Day, 29);
  EXPECT_EQ(before.Hour, 23);
  EXPECT_EQ(before.Millisecond, 999);
  EXPECT_EQ(DecodeDateTime(-0.49 * ms).Millisecond, 0);
}

TEST(Formats, DateTimePatterns) {
  const double t = EncodeDateTime({2026, 1, 2, 3, 4, 5, 67});
  EXPECT_EQ(FormatTimeOfDay(t), "03:04:05");
  // 67 milliseconds must be padded to 067, which also keeps the timestamp at 17 digits.
  EXPECT_EQ(FormatLogDateTime(t), "2026-01-02 03:04:05.067");
  EXPECT_EQ(FormatTimestamp(t), "20260102030405067");
}

struct TNumberCase {
  double Value;
  int Decimals;
  const char* Text;
};

TEST(Formats, GroupedNumbers) {
  // Halves go away from zero, so 2.5 gives 3 and 0.125 gives 0.13, where rounding to even would
  // give 2 and 0.12. Grouping follows rounding (4999.6 becomes 5,000), and a negative that rounds
  // to zero loses its sign.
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
  // The width counts digits only, with the sign in front of them; a number longer than the width
  // is not cut.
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
  // The colour bytes must have left any output buffer before descriptor 1 is put back, or the read
  // below would miss them.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  char buffer[32] = {};
  const ssize_t n = read(readFd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

TEST(Console, ColoursReachATerminalOnly) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // With nothing to read, a non-blocking master makes read fail at once, which ColourBytes returns
  // as an empty string.
  ASSERT_EQ(fcntl(master, F_SETFL, O_NONBLOCK), 0);
  unsetenv("NO_COLOR");
  // 92, 91 and 93 are the terminal's bright green, red and yellow; colour 7 resets instead of
  // choosing a colour.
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
  // NO_COLOR is unset again by now, so only the pipe can be the reason for the empty result.
  EXPECT_EQ(ColourBytes(pipeFds[1], pipeFds[0], 10), "");
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(Kernel, TickCountAndComputerName) {
  const uint32_t before = platform::TickCount();
  platform::Sleep(20);
  // Unsigned subtraction stays right when the counter wraps: from 4294967290 to 14 is still 20.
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
    // A new name never goes through a link, not even a dangling one.
    const platform::TWriteOutcome outcome =
        platform::WriteWholeFile(base + c.Name, "x", platform::TPlacing::NewName);
    EXPECT_EQ(outcome.Outcome == platform::TCreateOutcome::NameTaken, c.Taken) << c.Name;
  }
  EXPECT_EQ(Names(base), (std::set<std::string>{"dangling", "file", "link", "missing"}))
      << "no temporary file stays";
  EXPECT_EQ(ReadFile(base + "/missing"), "x");
  EXPECT_EQ(ReadFile(base + "/file"), "") << "a taken name keeps what it held";
  for (const char* name : {"/file", "/link", "/dangling", "/missing"}) unlink((base + name).c_str());
  rmdir(folder);
}

// A scratch folder, removed with what it holds.
class TScratchFolder {
 public:
  TScratchFolder() {
    char path[] = "/tmp/vorlind-whole-XXXXXX";
    if (mkdtemp(path) != nullptr) Path = path;
  }
  ~TScratchFolder() {
    for (const std::string& name : Names(Path)) unlink((Path + "/" + name).c_str());
    rmdir(Path.c_str());
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  std::string Path;
};

TEST(Files, ReplacedFileIsWholeAndNothingElseStays) {
  const TScratchFolder folder;
  const std::string path = folder.Path + "/report.xml";
  ASSERT_EQ(WriteTextFile(std::string(10000, 'a'), path, false, ""), 0);
  std::set<std::string> seen;
  const platform::TWriteOutcome outcome = platform::WriteWholeFile(
      path, "b", platform::TPlacing::Replace, [&] { seen = Names(folder.Path); });
  EXPECT_EQ(outcome.Outcome, platform::TCreateOutcome::Created);
  EXPECT_EQ(ReadFile(path), "b");
  EXPECT_EQ(Names(folder.Path), std::set<std::string>{"report.xml"});
  // While the temporary file is written the name still holds the old text,
  // and the temporary name is hidden and of no report's shape.
  ASSERT_EQ(seen.size(), 2u);
  const std::string temporary = *seen.rbegin() == "report.xml" ? *seen.begin() : *seen.rbegin();
  EXPECT_EQ(temporary, ".report.xml." + std::to_string(getpid()) + "-0.tmp");
}

// A temporary name that a killed run left is not touched; the next is taken.
TEST(Files, LeftTemporaryNameIsPassedOver) {
  const TScratchFolder folder;
  const std::string left = folder.Path + "/.r." + std::to_string(getpid()) + "-0.tmp";
  ASSERT_EQ(WriteTextFile("left", left, false, ""), 0);
  EXPECT_EQ(
      platform::WriteWholeFile(folder.Path + "/r", "new", platform::TPlacing::NewName).Outcome,
      platform::TCreateOutcome::Created);
  EXPECT_EQ(ReadFile(left), "left");
  EXPECT_EQ(ReadFile(folder.Path + "/r"), "new");
  EXPECT_EQ(Names(folder.Path).size(), 2u);
}

// A failure before the rename, and a full disk: the name keeps what it
// held, and the temporary file is gone.
TEST(Files, WriteThatCannotBeCompletedLeavesNothing) {
  const TScratchFolder folder;
  const std::string path = folder.Path + "/report.xml";
  ASSERT_EQ(WriteTextFile("old", path, false, ""), 0);
  EXPECT_THROW(platform::WriteWholeFile(path, "new", platform::TPlacing::Replace,
                                        [] { throw std::runtime_error("stop here"); }),
               std::runtime_error);
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(Names(folder.Path), std::set<std::string>{"report.xml"});

  // A tmpfs of one page in a mount namespace of the child's own.
  const int status = InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.Path.c_str(), "tmpfs", 0, "size=4k") != 0)
      return 10;
    const platform::TWriteOutcome outcome =
        platform::WriteWholeFile(path, std::string(64 * 1024, 'x'), platform::TPlacing::NewName);
    if (outcome.Outcome != platform::TCreateOutcome::Failed || outcome.Error != ENOSPC) return 11;
    if (platform::SystemErrorText(outcome.Error) != "No space left on device") return 12;
    return Names(folder.Path).empty() ? 0 : 13;
  });
  EXPECT_EQ(status, 0);
}

// A stop request that comes while the file is written waits until the file
// has its name, and then ends the process as it would have at once.
TEST(Files, StopDuringTheWriteEndsWithTheFileWhole) {
  const TScratchFolder folder;
  const std::string path = folder.Path + "/report.xml";
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    const int status = InChild([&] {
      platform::EndOnStopRequests();
      platform::WriteWholeFile(path, "whole", platform::TPlacing::Replace,
                               [&] { kill(getpid(), signalNumber); });
      return 20;  // the request did not end the process
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
    EXPECT_EQ(ReadFile(path), "whole");
    EXPECT_EQ(Names(folder.Path), std::set<std::string>{"report.xml"});
    unlink(path.c_str());
  }
}

// The figures come from /proc/meminfo and /proc/self/status: the commit
// limit and the process's size exist nowhere else, so a reader that finds
// no figure leaves them 0.
TEST(Memory, FiguresAreReadFromProc) {
  const platform::TMemoryFigures status = platform::MemoryFigures();
  struct sysinfo info {};
  ASSERT_EQ(sysinfo(&info), 0);
  // totalram counts units of mem_unit bytes and is widened to 64 bits before the multiplication.
  EXPECT_EQ(status.TotalPhys, uint64_t{info.totalram} * info.mem_unit);  // MemTotal
  EXPECT_GT(status.AvailPhys, 0u);
  EXPECT_LE(status.AvailPhys, status.TotalPhys);
  EXPECT_GT(status.TotalPageFile, 0u);  // CommitLimit
  EXPECT_GT(status.TotalVirtual, status.AvailVirtual);  // VmSize, a few MiB at least
  EXPECT_GT(status.TotalVirtual - status.AvailVirtual, uint64_t{1} << 20);
}

}  // namespace
