// The platform layer over the Windows API. Platform.h comes before
// <windows.h>: the layer's constants share their names with the system's
// macros, which would otherwise rewrite the declarations.
#include "DateTime.h"
#include "Platform.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

// Inside namespace platform, HANDLE is the layer's own integer type, and the
// system's macros built on HANDLE would not compile there.
namespace {

HANDLE SystemHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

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
platform::TCreateOutcome CreateNewSystemFile(const std::string& path, std::string_view bytes) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                       (error == ERROR_ACCESS_DENIED &&
                        ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES);
    return taken ? platform::TCreateOutcome::NameTaken : platform::TCreateOutcome::Failed;
  }
  const bool written = WriteAll(file, bytes.data(), bytes.size());
  const bool closed = ::CloseHandle(file) != 0;
  return written && closed ? platform::TCreateOutcome::Created : platform::TCreateOutcome::Failed;
}

}  // namespace

namespace platform {

// ---- Console -------------------------------------------------------------

HANDLE GetStdHandle(uint32_t which) {
  return reinterpret_cast<HANDLE>(::GetStdHandle(which));
}

bool SetConsoleTextAttribute(HANDLE console, uint16_t attributes) {
  return ::SetConsoleTextAttribute(SystemHandle(console), attributes) != 0;
}

// WriteFile takes the bytes as they are: the C runtime's text mode, which
// would turn the "\r\n" of every line into "\r\r\n", is never involved.
void WriteStdOut(std::string_view text) {
  WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), text.size());
}

// ---- Kernel --------------------------------------------------------------

void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

uint32_t GetTickCount() { return ::GetTickCount(); }

uint32_t GetCurrentProcessId() { return ::GetCurrentProcessId(); }

// The system counts the terminating zero in the size it takes and in the
// size it asks for; the layer's callers count it in neither.
bool GetComputerNameA(char* buffer, uint32_t* size) {
  DWORD room = *size + 1;
  if (!::GetComputerNameA(buffer, &room)) {
    *size = room;
    return false;
  }
  *size = room;
  return true;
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

// ---- Regional settings ---------------------------------------------------

namespace {

std::string LocaleText(LCTYPE item) {
  char text[80] = {};
  if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, item, text, sizeof text) == 0) return {};
  return text;
}

TRegionalSeparators ReadSeparators() {
  return ChooseSeparators(LocaleText(LOCALE_SDECIMAL), LocaleText(LOCALE_STHOUSAND),
                          LocaleText(LOCALE_STIME));
}

}  // namespace

const TRegionalSeparators& RegionalSeparators() {
  static const TRegionalSeparators separators = ReadSeparators();
  return separators;
}

// ---- Files ---------------------------------------------------------------

TCreateOutcome CreateNewFile(const std::string& path, std::string_view bytes) {
  return CreateNewSystemFile(path, bytes);
}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

// ---- Memory and sound ----------------------------------------------------

// The extended query: the figures of the old one are 32 bits wide and stop
// at 4 GiB.
void GlobalMemoryStatus(MEMORYSTATUS* buffer) {
  *buffer = MEMORYSTATUS{};
  buffer->dwLength = sizeof(MEMORYSTATUS);
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return;
  buffer->dwMemoryLoad = status.dwMemoryLoad;
  buffer->dwTotalPhys = status.ullTotalPhys;
  buffer->dwAvailPhys = status.ullAvailPhys;
  buffer->dwTotalPageFile = status.ullTotalPageFile;
  buffer->dwAvailPageFile = status.ullAvailPageFile;
  buffer->dwTotalVirtual = status.ullTotalVirtual;
  buffer->dwAvailVirtual = status.ullAvailVirtual;
}

bool Beep(uint32_t frequency, uint32_t durationMs) {
  return ::Beep(frequency, durationMs) != 0;
}

}  // namespace platform
