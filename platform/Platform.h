// The operations the program takes from the operating system: console,
// kernel, clock and regional settings. One implementation file per system.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// ---- Console -------------------------------------------------------------

/// Sets the colour of text written to standard output from now on. The
/// colour is a Windows console attribute: bit 0 blue, 1 green, 2 red, 3
/// bright, on black (7 normal, 10 bright green, 12 bright red, 14 yellow).
/// On POSIX an ANSI colour sequence is written, and only when standard output
/// is a terminal and NO_COLOR is not set, so redirected output holds the
/// same text and no escape codes.
void SetTextColour(uint16_t colour);

/// Writes bytes to standard output unchanged and flushes them, so that
/// they are out before the next colour change. A write that fails, because
/// the console or the pipe's reader has gone, is ignored and never ends the
/// process.
void WriteStdOut(std::string_view text);

// ---- Kernel --------------------------------------------------------------

/// Blocks the calling thread for the given milliseconds; see the Clock note.
void Sleep(uint32_t milliseconds);

/// Makes the requests to stop (on POSIX SIGTERM, SIGINT and SIGHUP) end the
/// process at once, printing nothing, also where the system ignores them by
/// default: as the first process of a PID namespace (a container's entry
/// point). Elsewhere the process ends by the signal as before. A request
/// that the process was started with ignored stays ignored. lastWord, when
/// given, is called first, in the signal handler: it must be safe there.
/// On Windows the console's own reaction stays in force and nothing changes.
void EndOnStopRequests(void (*lastWord)() = nullptr);

/// Milliseconds since the system started, 32 bits, wrapping after 49.7 days;
/// see the Clock note.
uint32_t TickCount();

uint32_t ProcessId();

/// The computer's name; empty when the system does not tell it.
std::string ComputerName();

// ---- Clock ---------------------------------------------------------------
// The system's calls behind SystemClock() (Clock.h); the rest of the program
// reads time and waits through the clock it is given.

/// The current local date-time: days since 1899-12-30 00:00, with the
/// fraction the time of day, to the millisecond.
double Now();

/// A steady reading in days from an arbitrary origin; differences of two
/// readings are durations unaffected by changes of the wall clock.
double SteadyNow();

/// How far local time is ahead of UTC now, in seconds (negative west of
/// Greenwich), daylight saving time included.
int32_t UtcOffsetSeconds();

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

/// What a write came to, and when it failed the system's failure number
/// (errno; on Windows GetLastError's), for SystemErrorText.
struct TWriteOutcome {
  TCreateOutcome Outcome = TCreateOutcome::Failed;
  int Error = 0;
};

/// Replace: a regular file of the name is replaced; anything else of the
/// name (a link, a device, a folder) is left as it is, and the outcome is
/// NameTaken. NewName: whatever has the name is left as it is, and the
/// outcome is NameTaken.
enum class TPlacing { Replace, NewName };

/// Writes bytes to path so that a file under that name is only ever whole.
/// They go into a new file in the same folder first, named "." + the name +
/// "." + the process id + "-" + a number + ".tmp" (no name of the program's
/// own has that shape, and globs such as "*" skip it), flushed to the disk
/// and closed; then that file takes the name in one step. On every failure
/// the temporary file is removed and the name keeps what it held. Stop
/// requests that come meanwhile (on POSIX SIGTERM, SIGINT, SIGHUP) are held
/// until then. beforeRename, when given, is called once the temporary file
/// is whole, before it takes the name; when it throws, the temporary file is
/// removed and the failure passes on.
TWriteOutcome WriteWholeFile(const std::string& path, std::string_view bytes, TPlacing placing,
                             const std::function<void()>& beforeRename = {});

/// The system's text for a failure number of a file operation, without a
/// final full stop or line end.
std::string SystemErrorText(int error);

/// The current folder's full path, also after it has been removed; "." when
/// the system does not tell it.
std::string CurrentFolder();

/// Whether the name is an existing regular file (links followed).
bool IsRegularFile(const std::string& path);

// ---- Memory and sound ----------------------------------------------------

/// The machine's memory figures: the load in percent and amounts in bytes.
struct TMemoryFigures {
  uint32_t Load = 0;
  uint64_t TotalPhys = 0, AvailPhys = 0, TotalPageFile = 0, AvailPageFile = 0, TotalVirtual = 0,
           AvailVirtual = 0;
};

/// The memory figures; one the system does not tell stays 0. On POSIX the
/// paging-file pair is the commit limit and what remains of it, and the
/// virtual pair is the process's user address space and its unreserved part.
TMemoryFigures MemoryFigures();

/// Sounds a tone and returns when it has ended. On POSIX the terminal bell
/// rings once on the controlling terminal, if there is one, for any frequency,
/// and the call lasts the duration.
void SoundTone(uint32_t frequency, uint32_t durationMs);

}  // namespace platform
