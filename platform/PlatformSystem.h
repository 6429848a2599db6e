// What each system's file of the platform layer gives the layer's shared
// sources, and the rules of the shared sources that the system's files
// apply to what they read; not for the layer's callers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform.h"

namespace platform {

/// The separators as the user's locale names them; an empty text where it
/// names none.
struct TLocaleSeparators {
  std::string Decimal, Thousands, Time;
};

/// Read from the system at every call.
TLocaleSeparators LocaleSeparators();

/// Ends the group of the command that runs, if one does, and reaps it; safe
/// in a signal handler.
void EndRunningChildOnStop();

/// The text between the hours ("%H", else "%I") and the minutes ("%M") of
/// a locale's time format such as "%H:%M:%S"; empty when the format has
/// not both, or nothing between them.
std::string TimeSeparatorOfFormat(std::string_view timeFormat);

/// A figure of a "Key:   value kB" text such as /proc/meminfo, in bytes:
/// the decimal number after the first "key:" that starts a line, times
/// 1024; 0 when no line starts with it.
uint64_t KilobyteFigure(const std::string& text, std::string_view key);

/// What remains of total when used is taken from it; 0 when used is more.
inline uint64_t Remaining(uint64_t total, uint64_t used) { return used < total ? total - used : 0; }

/// The locale name in force for a category, as the C library takes it from
/// the environment: LC_ALL, else the category's variable, else LANG; the
/// first that is set and not empty (nullptr: not set). Empty when none is.
std::string_view LocaleNameInForce(const char* all, const char* category, const char* lang);

/// Whether a locale name stands for the C library's own locale, whose
/// separators are known without loading it: empty, "C", "POSIX" or
/// "C.<codeset>" (such as C.UTF-8).
bool IsPlainCLocale(std::string_view name);

/// Creates the file only when nothing of that name exists yet, in one step
/// that no other process can come between, writes the bytes, flushes them
/// to the disk and closes it. NameTaken: a file, folder or link of the name
/// exists. On a failure after the file was created it is removed again.
TWriteOutcome CreateFlushedFile(const std::string& path, std::string_view bytes);

/// Gives the file from the name to, in one step, as placing says.
TWriteOutcome RenameFile(const std::string& from, const std::string& to, TPlacing placing);

void RemoveFile(const std::string& path);

/// The characters after which a path's last name begins.
extern const char* const FolderSeparators;

/// Holds the stop requests that are not held yet and tells which, for
/// ReleaseStopRequests; a request that comes meanwhile waits, and takes
/// effect when released. On Windows nothing is held.
uint32_t HoldStopRequests();
void ReleaseStopRequests(uint32_t held);

}  // namespace platform
