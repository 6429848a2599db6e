#include "DateTime.h"
#include "Platform.h"
#include "PlatformSystem.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace platform {

// ---- Console -------------------------------------------------------------

namespace {

// The bits of a console colour.
constexpr uint16_t Green = 0x0002;
constexpr uint16_t Red = 0x0004;
constexpr uint16_t Bright = 0x0008;
constexpr uint16_t Hue = 0x0007;

const char* AnsiSequence(uint16_t colour) {
  const bool bBright = colour & Bright;
  switch (colour & Hue) {
    case Green:
      return bBright ? "\x1b[92m" : "\x1b[32m";
    case Red:
      return bBright ? "\x1b[91m" : "\x1b[31m";
    case Red | Green:
      return bBright ? "\x1b[93m" : "\x1b[33m";
    default: return "\x1b[0m";
  }
}

bool ColourWanted() {
  const char* noColor = std::getenv("NO_COLOR");
  return isatty(STDOUT_FILENO) && !(noColor && *noColor);
}

// A console that has gone away (a pipe without reader) must not end the
// process: the write then fails with EPIPE, and a failed write is ignored,
// as on Windows.
void IgnoreBrokenPipe() {
  static const bool bIgnored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)bIgnored;
}

// Whether every byte was written.
bool WriteAll(int fd, const char* data, size_t size) {
  IgnoreBrokenPipe();
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void SetTextColour(uint16_t colour) {
  if (!ColourWanted()) return;
  const char* sequence = AnsiSequence(colour);
  WriteAll(STDOUT_FILENO, sequence, std::strlen(sequence));
}

void WriteStdOut(std::string_view text) {
  WriteAll(STDOUT_FILENO, text.data(), text.size());
}

// ---- Kernel --------------------------------------------------------------

void Sleep(uint32_t milliseconds) {
  timespec rest{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

namespace {

// Set once, before the handler is installed.
void (*LastWord)() = nullptr;

// The handler is reset and the signal left unblocked as it runs, so that
// raising it again ends the process by the signal, as without a handler;
// the first process of a PID namespace survives that, and then exits with
// the status a shell gives a signal's end. The last word goes out first, and
// a command still running for a change goes before the end, so that none is
// left behind.
void EndBySignal(int signalNumber) {
  if (LastWord) LastWord();
  EndRunningChildOnStop();
  ::raise(signalNumber);
  ::_exit(128 + signalNumber);
}

}  // namespace

constexpr int StopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A request that the process was started with ignored (under nohup, as a
// background job of a shell, under trap '' TERM) stays ignored: whoever
// started it asked it to live through that request.
void EndOnStopRequests(void (*lastWord)()) {
  LastWord = lastWord;
  struct sigaction action {};
  action.sa_handler = EndBySignal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : StopSignals) {
    struct sigaction before {};
    if (::sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signalNumber, &action, nullptr);
  }
}

uint32_t HoldStopRequests() {
  sigset_t stops, before;
  sigemptyset(&stops);
  for (const int signalNumber : StopSignals) sigaddset(&stops, signalNumber);
  if (::pthread_sigmask(SIG_BLOCK, &stops, &before) != 0) return 0;
  uint32_t held = 0;
  for (size_t i = 0; i < std::size(StopSignals); ++i)
    if (!sigismember(&before, StopSignals[i])) held |= 1u << i;
  return held;
}

void ReleaseStopRequests(uint32_t held) {
  sigset_t released;
  sigemptyset(&released);
  for (size_t i = 0; i < std::size(StopSignals); ++i)
    if (held & (1u << i)) sigaddset(&released, StopSignals[i]);
  ::pthread_sigmask(SIG_UNBLOCK, &released, nullptr);
}

uint32_t TickCount() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000 +
                      static_cast<uint64_t>(now.tv_nsec) / 1000000;
  return static_cast<uint32_t>(ms);
}

// Asked once: the C library no longer caches it, so every probe would make a
// system call for it, and the program forks only to run a command.
uint32_t ProcessId() {
  static const uint32_t id = static_cast<uint32_t>(::getpid());
  return id;
}

std::string ComputerName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// ---- Clock ---------------------------------------------------------------

double Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  TDateTimeParts parts;
  parts.Year = local.tm_year + 1900;
  parts.Month = local.tm_mon + 1;
  parts.Day = local.tm_mday;
  parts.Hour = local.tm_hour;
  parts.Minute = local.tm_min;
  parts.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
  parts.Millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return EncodeDateTime(parts);
}

double SteadyNow() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double ms = static_cast<double>(now.tv_sec) * 1000.0 +
                    static_cast<double>(now.tv_nsec) / 1000000.0;
  return ms / MillisecondsPerDay;
}

int32_t UtcOffsetSeconds() {
  const time_t now = ::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return static_cast<int32_t>(local.tm_gmtoff);
}

// ---- Regional settings ---------------------------------------------------

namespace {

// Whether the locale in force for a category is the C library's own.
bool PlainCLocaleFor(const char* category) {
  return IsPlainCLocale(
      LocaleNameInForce(std::getenv("LC_ALL"), std::getenv(category), std::getenv("LANG")));
}

}  // namespace

TLocaleSeparators LocaleSeparators() {
  // The C locale's separators are known; loading it would map its files and
  // the character set conversions' cache for nothing.
  if (PlainCLocaleFor("LC_NUMERIC") && PlainCLocaleFor("LC_TIME")) return {".", "", ":"};
  locale_t locale = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", nullptr);
  if (!locale) return {};
  TLocaleSeparators separators{nl_langinfo_l(RADIXCHAR, locale), nl_langinfo_l(THOUSEP, locale),
                               TimeSeparatorOfFormat(nl_langinfo_l(T_FMT, locale))};
  freelocale(locale);
  return separators;
}

// ---- Files ---------------------------------------------------------------

const char* const FolderSeparators = "/";

TWriteOutcome CreateFlushedFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return {errno == EEXIST ? TCreateOutcome::NameTaken : TCreateOutcome::Failed, errno};
  bool bWhole = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && bWhole) {
    bWhole = false;
    error = errno;
  }
  if (bWhole) return {TCreateOutcome::Created, 0};
  ::unlink(path.c_str());
  return {TCreateOutcome::Failed, error != 0 ? error : EIO};
}

// A file system that cannot rename without replacing (EINVAL) still makes a
// second name in one step that fails when the name is taken.
TWriteOutcome RenameFile(const std::string& from, const std::string& to, TPlacing placing) {
  int result = 0;
  if (placing == TPlacing::Replace) {
    struct stat held {};
    if (::lstat(to.c_str(), &held) == 0 && !S_ISREG(held.st_mode))
      return {TCreateOutcome::NameTaken, EEXIST};
    result = ::rename(from.c_str(), to.c_str());
  } else {
    result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      result = ::link(from.c_str(), to.c_str());
      if (result == 0) ::unlink(from.c_str());
    }
  }
  if (result == 0) return {TCreateOutcome::Created, 0};
  return {errno == EEXIST ? TCreateOutcome::NameTaken : TCreateOutcome::Failed, errno};
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

std::string SystemErrorText(int error) {
  char text[256] = {};
  return ::strerror_r(error, text, sizeof text);  // the GNU form gives the text to use
}

// A folder that has been removed is still the process's current one, and
// the kernel still tells its former path, with " (deleted)" after it.
std::string CurrentFolder() {
  char path[4096] = {};
  if (::getcwd(path, sizeof path) != nullptr) return path;
  const ssize_t size = ::readlink("/proc/self/cwd", path, sizeof path - 1);
  if (size <= 0) return ".";
  std::string folder(path, static_cast<size_t>(size));
  const std::string deleted = " (deleted)";
  if (folder.size() > deleted.size() && folder.ends_with(deleted))
    folder.resize(folder.size() - deleted.size());
  return folder;
}

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// ---- Memory and sound ----------------------------------------------------

namespace {

// The start of a small text file such as /proc/meminfo (a few KiB), read
// with plain system calls; empty when it cannot be read.
std::string SmallFile(const char* path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  while (text.size() < 65536) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

uint64_t ProcFigure(const char* path, std::string_view key) {
  return KilobyteFigure(SmallFile(path), key);
}

// The user-mode address space: what the architecture gives a process (47
// bits on 64-bit systems, as with 4-level page tables; 3 GiB on 32-bit
// ones), or the address-space limit when that is smaller.
uint64_t UserAddressSpace() {
  uint64_t size = sizeof(void*) == 8 ? uint64_t{1} << 47 : uint64_t{3} << 30;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < size) {
    size = limit.rlim_cur;
  }
  return size;
}

}  // namespace

TMemoryFigures MemoryFigures() {
  TMemoryFigures figures;
  figures.TotalPhys = ProcFigure("/proc/meminfo", "MemTotal");
  figures.AvailPhys = ProcFigure("/proc/meminfo", "MemAvailable");
  struct sysinfo info {};
  if (figures.TotalPhys == 0 && ::sysinfo(&info) == 0) {
    figures.TotalPhys = uint64_t{info.totalram} * info.mem_unit;
    figures.AvailPhys = uint64_t{info.freeram} * info.mem_unit;
  }
  if (figures.TotalPhys > 0) {
    figures.Load = static_cast<uint32_t>(100 - figures.AvailPhys * 100 / figures.TotalPhys);
  }
  figures.TotalPageFile = ProcFigure("/proc/meminfo", "CommitLimit");
  figures.AvailPageFile =
      Remaining(figures.TotalPageFile, ProcFigure("/proc/meminfo", "Committed_AS"));
  figures.TotalVirtual = UserAddressSpace();
  figures.AvailVirtual = Remaining(figures.TotalVirtual, ProcFigure("/proc/self/status", "VmSize"));
  return figures;
}

void SoundTone(uint32_t, uint32_t durationMs) {
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    WriteAll(tty, "\a", 1);
    ::close(tty);
  }
  Sleep(durationMs);
}

}  // namespace platform
