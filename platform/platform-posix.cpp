#include "DateTime.h"
#include "Platform.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

// ---- Console -------------------------------------------------------------

HANDLE GetStdHandle(uint32_t which) {
  return which == STD_OUTPUT_HANDLE ? STDOUT_FILENO : -1;
}

namespace {

const char* AnsiSequence(uint16_t attributes) {
  const bool bright = attributes & FOREGROUND_INTENSITY;
  switch (attributes & (FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE)) {
    case FOREGROUND_GREEN: return bright ? "\x1b[92m" : "\x1b[32m";
    case FOREGROUND_RED: return bright ? "\x1b[91m" : "\x1b[31m";
    case FOREGROUND_RED | FOREGROUND_GREEN: return bright ? "\x1b[93m" : "\x1b[33m";
    default: return "\x1b[0m";
  }
}

bool ColourWanted(HANDLE console) {
  const char* noColor = std::getenv("NO_COLOR");
  return isatty(static_cast<int>(console)) && !(noColor && *noColor);
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

bool SetConsoleTextAttribute(HANDLE console, uint16_t attributes) {
  if (console < 0 || !ColourWanted(console)) return false;
  const char* sequence = AnsiSequence(attributes);
  WriteAll(static_cast<int>(console), sequence, std::strlen(sequence));
  return true;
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

uint32_t GetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000 +
                      static_cast<uint64_t>(now.tv_nsec) / 1000000;
  return static_cast<uint32_t>(ms);
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

bool GetComputerNameA(char* buffer, uint32_t* size) {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return false;
  const uint32_t length = static_cast<uint32_t>(std::strlen(name));
  if (length > *size) {
    *size = length + 1;
    return false;
  }
  std::memcpy(buffer, name, length + 1);
  *size = length;
  return true;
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
                    static_cast<double>(now.tv_nsec / 1000000);
  return ms / MillisecondsPerDay;
}

// ---- Regional settings ---------------------------------------------------

namespace {

// The separator between hours and minutes in the locale's time format.
std::string TimeSeparator(const char* timeFormat) {
  const char* hour = std::strstr(timeFormat, "%H");
  if (!hour) hour = std::strstr(timeFormat, "%I");
  if (!hour) return {};
  const char* minute = std::strstr(hour + 2, "%M");
  if (!minute || minute == hour + 2) return {};
  return std::string(hour + 2, minute);
}

TRegionalSeparators ReadSeparators() {
  TRegionalSeparators separators;
  locale_t locale = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", nullptr);
  if (!locale) return separators;
  const std::string decimal = nl_langinfo_l(RADIXCHAR, locale);
  const std::string thousands = nl_langinfo_l(THOUSEP, locale);
  const std::string time = TimeSeparator(nl_langinfo_l(T_FMT, locale));
  freelocale(locale);
  if (!decimal.empty()) separators.Decimal = decimal;
  if (!thousands.empty()) separators.Thousands = thousands;
  if (!time.empty()) separators.Time = time;
  return separators;
}

}  // namespace

const TRegionalSeparators& RegionalSeparators() {
  static const TRegionalSeparators separators = ReadSeparators();
  return separators;
}

}  // namespace platform
