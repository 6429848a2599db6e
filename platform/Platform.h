// The operations the program takes from the operating system: console,
// kernel, clock and regional settings. One implementation file per system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// ---- Console -------------------------------------------------------------

/// Console text attribute flags; the background is always black.
inline constexpr uint16_t FOREGROUND_BLUE = 0x0001;
inline constexpr uint16_t FOREGROUND_GREEN = 0x0002;
inline constexpr uint16_t FOREGROUND_RED = 0x0004;
inline constexpr uint16_t FOREGROUND_INTENSITY = 0x0008;

using HANDLE = intptr_t;
inline constexpr uint32_t STD_OUTPUT_HANDLE = static_cast<uint32_t>(-11);

/// The handle of a standard stream (only STD_OUTPUT_HANDLE is used).
HANDLE GetStdHandle(uint32_t which);

/// Sets the colour of text written from now on. On POSIX this writes an
/// ANSI colour sequence, and only when the handle is a terminal and NO_COLOR
/// is not set, so redirected output holds the same text and no escape codes.
bool SetConsoleTextAttribute(HANDLE console, uint16_t attributes);

/// Writes bytes to standard output unchanged and flushes them, so that
/// they are out before the next colour change. A write that fails, because
/// the console or the pipe's reader has gone, is ignored and never ends the
/// process.
void WriteStdOut(std::string_view text);

// ---- Kernel --------------------------------------------------------------

/// Blocks the calling thread for the given milliseconds.
void Sleep(uint32_t milliseconds);

/// Milliseconds since the system started, 32 bits, wrapping after 49.7 days.
uint32_t GetTickCount();

uint32_t GetCurrentProcessId();

/// Copies the computer's name into buffer; on entry *size is the room
/// (without the terminating zero), on success it is the name's length.
/// Fails, with *size the room needed, when the name does not fit.
bool GetComputerNameA(char* buffer, uint32_t* size);

// ---- Clock ---------------------------------------------------------------

/// The current local date-time: days since 1899-12-30 00:00, with the
/// fraction the time of day, to the millisecond.
double Now();

/// A steady reading in days from an arbitrary origin; differences of two
/// readings are durations unaffected by changes of the wall clock.
double SteadyNow();

// ---- Regional settings ---------------------------------------------------

struct TRegionalSeparators {
  std::string Decimal = ".";
  std::string Thousands = ",";
  std::string Time = ":";
};

/// The user's separators, read once from the environment's locale where it
/// names them; otherwise full stop, comma and colon.
const TRegionalSeparators& RegionalSeparators();

/// The separators to use from those a locale gives (empty text: none given).
/// The time separator is taken only when it is a real separator: one to
/// three characters, none of them a letter, a digit or beyond ASCII (the
/// text between hours and minutes is a unit word in some locales); else ":".
/// A thousands separator that is missing or the same as the decimal
/// separator becomes ",", or "." where "," is the decimal separator.
TRegionalSeparators ChooseSeparators(std::string_view decimal, std::string_view thousands,
                                     std::string_view time);

// ---- Files ---------------------------------------------------------------

enum class TCreateOutcome { Created, NameTaken, Failed };

/// Creates the file only when nothing of that name exists yet, in one step
/// that no other process can come between, writes the bytes and closes it.
/// NameTaken: a file, folder or link of that name exists and is left as it
/// is. Failed: the file could not be created, or not written and closed
/// (then what was created stays).
TCreateOutcome CreateNewFile(const std::string& path, std::string_view bytes);

/// Whether the name is an existing regular file (links followed).
bool IsRegularFile(const std::string& path);

// ---- Memory and sound ----------------------------------------------------

/// The machine's memory figures in bytes, all 64 bits wide.
struct MEMORYSTATUS {
  uint32_t dwLength = 0;
  uint32_t dwMemoryLoad = 0;
  uint64_t dwTotalPhys = 0;
  uint64_t dwAvailPhys = 0;
  uint64_t dwTotalPageFile = 0;
  uint64_t dwAvailPageFile = 0;
  uint64_t dwTotalVirtual = 0;
  uint64_t dwAvailVirtual = 0;
};

/// Fills the memory figures; dwLength becomes the structure's size and a
/// figure the system does not tell stays 0. On POSIX the paging-file pair is
/// the commit limit and what remains of it, and the virtual pair is the
/// process's user address space and its unreserved part.
void GlobalMemoryStatus(MEMORYSTATUS* buffer);

/// Sounds a tone and returns when it has ended. On POSIX the terminal bell
/// rings once on the controlling terminal, if there is one, for any frequency,
/// and the call lasts the duration.
bool Beep(uint32_t frequency, uint32_t durationMs);

}  // namespace platform
