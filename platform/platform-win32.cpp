// The platform layer over the Windows API.
#include "DateTime.h"
#include "Platform.h"
#include "PlatformSystem.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace {

// Whether every byte was written.
bool WriteAll(HANDLE output, const char* data, size_t size) {
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return false;
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    if (!::WriteFile(output, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// CREATE_NEW fails when a file of the name exists; a folder of the name
// makes it fail with access denied, which is taken as a taken name too.
platform::TCreateOutcome CreateOutcomeOfFailure(const std::string& path, DWORD error) {
  const bool bTaken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                      (error == ERROR_ACCESS_DENIED &&
                       ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES);
  return bTaken ? platform::TCreateOutcome::NameTaken : platform::TCreateOutcome::Failed;
}

}  // namespace

namespace platform {

// ---- Console -------------------------------------------------------------

// The program's colours are console attributes as they stand.
void SetTextColour(uint16_t colour) {
  ::SetConsoleTextAttribute(::GetStdHandle(STD_OUTPUT_HANDLE), colour);
}

// WriteFile takes the bytes as they are: the C runtime's text mode, which
// would turn the "\r\n" of every line into "\r\r\n", is never involved.
void WriteStdOut(std::string_view text) {
  WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), text.size());
}

// ---- Kernel --------------------------------------------------------------

void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

// Ctrl+C and the closing of the console keep the system's own reaction.
void EndOnStopRequests(void (*)()) {}

uint32_t TickCount() { return ::GetTickCount(); }

uint32_t ProcessId() { return ::GetCurrentProcessId(); }

// On success the system leaves the name's length in the size.
std::string ComputerName() {
  char name[256] = {};
  DWORD size = sizeof name;
  if (!::GetComputerNameA(name, &size)) return {};
  return std::string(name, size);
}

// ---- Clock ---------------------------------------------------------------

double Now() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  TDateTimeParts parts;
  parts.Year = local.wYear;
  parts.Month = local.wMonth;
  parts.Day = local.wDay;
  parts.Hour = local.wHour;
  parts.Minute = local.wMinute;
  parts.Second = local.wSecond;
  parts.Millisecond = local.wMilliseconds;
  return EncodeDateTime(parts);
}

double SteadyNow() {
  static const double ticksPerMs = [] {
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / ticksPerMs / MillisecondsPerDay;
}

// The bias is in minutes and counts the other way: UTC = local time + bias.
int32_t UtcOffsetSeconds() {
  TIME_ZONE_INFORMATION zone{};
  LONG bias = 0;
  switch (::GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_DAYLIGHT:
      bias = zone.Bias + zone.DaylightBias;
      break;
    case TIME_ZONE_ID_STANDARD:
      bias = zone.Bias + zone.StandardBias;
      break;
    case TIME_ZONE_ID_UNKNOWN:
      bias = zone.Bias;
      break;
    default:
      return 0;
  }
  return static_cast<int32_t>(-bias * 60);
}

// ---- Regional settings ---------------------------------------------------

namespace {

std::string LocaleText(LCTYPE item) {
  char text[80] = {};
  if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, item, text, sizeof text) == 0) return {};
  return text;
}

}  // namespace

TLocaleSeparators LocaleSeparators() {
  return {LocaleText(LOCALE_SDECIMAL), LocaleText(LOCALE_STHOUSAND), LocaleText(LOCALE_STIME)};
}

// ---- Files ---------------------------------------------------------------

const char* const FolderSeparators = "/\\:";

TWriteOutcome CreateFlushedFile(const std::string& path, std::string_view bytes) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return {CreateOutcomeOfFailure(path, error), static_cast<int>(error)};
  }
  bool bWhole = WriteAll(file, bytes.data(), bytes.size()) && ::FlushFileBuffers(file);
  DWORD error = bWhole ? ERROR_SUCCESS : ::GetLastError();
  if (!::CloseHandle(file) && bWhole) {
    bWhole = false;
    error = ::GetLastError();
  }
  if (bWhole) return {TCreateOutcome::Created, 0};
  ::DeleteFileA(path.c_str());
  return {TCreateOutcome::Failed,
          static_cast<int>(error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT)};
}

TWriteOutcome RenameFile(const std::string& from, const std::string& to, TPlacing placing) {
  const DWORD held = ::GetFileAttributesA(to.c_str());
  if (placing == TPlacing::Replace && held != INVALID_FILE_ATTRIBUTES &&
      (held & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)))
    return {TCreateOutcome::NameTaken, static_cast<int>(ERROR_ALREADY_EXISTS)};
  const DWORD flags =
      MOVEFILE_WRITE_THROUGH | (placing == TPlacing::Replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (::MoveFileExA(from.c_str(), to.c_str(), flags)) return {TCreateOutcome::Created, 0};
  const DWORD error = ::GetLastError();
  const bool bTaken =
      placing == TPlacing::NewName && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS);
  return {bTaken ? TCreateOutcome::NameTaken : TCreateOutcome::Failed, static_cast<int>(error)};
}

void RemoveFile(const std::string& path) { ::DeleteFileA(path.c_str()); }

// The system's texts end in a full stop and a line end.
std::string SystemErrorText(int error) {
  char text[512] = {};
  const DWORD size =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  std::string message(text, size);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message.empty() ? "Error " + std::to_string(error) : message;
}

std::string CurrentFolder() {
  char path[MAX_PATH + 1] = {};
  const DWORD size = ::GetCurrentDirectoryA(sizeof path, path);
  if (size == 0 || size > MAX_PATH) return ".";
  return std::string(path, size);
}

uint32_t HoldStopRequests() { return 0; }

void ReleaseStopRequests(uint32_t) {}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

// ---- Memory and sound ----------------------------------------------------

// The extended query: the figures of the old one are 32 bits wide and stop
// at 4 GiB.
TMemoryFigures MemoryFigures() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return {};
  return {status.dwMemoryLoad,     status.ullTotalPhys,     status.ullAvailPhys,
          status.ullTotalPageFile, status.ullAvailPageFile, status.ullTotalVirtual,
          status.ullAvailVirtual};
}

void SoundTone(uint32_t frequency, uint32_t durationMs) { ::Beep(frequency, durationMs); }

}  // namespace platform
