// What the library takes from outside: the clock, the tones, the system's
// figures and name, the console, and the checkpoints of the report's own
// work. The program runs on the system's; a test puts a fake in force for
// its span. The environment is one installed instance rather than a
// parameter because the library's operations have given signatures
// (PostSyslogMsg, SaveExceptionRecAsXML, GetHostName, ...) that take none,
// and the program calls them as given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Clock.h"
#include "Platform.h"

/// The sources the library reads from outside. Every field is set.
struct TLibraryEnvironment {
  /// The local date-time, for the report's date-time and file name, and
  /// the ticks, for MachineUpTime; not owned. Its reads may throw.
  platform::TClock* Clock = nullptr;
  /// Sounds one tone and returns when it has ended.
  std::function<void(uint32_t frequency, uint32_t durationMs)> SoundTone;
  /// Called with each trace number that the report's own work reaches;
  /// may throw, as that work may fail there.
  std::function<void(int32_t trace)> ReportCheckpoint;
  /// Called once a report's text is whole in its temporary file, before the
  /// file takes the report's name; tests stop or fail the write there.
  std::function<void()> ReportFileWritten;
  /// The system's memory figures, for GetMemoryStatus; may throw.
  std::function<platform::TMemoryFigures()> MemoryFigures;
  /// The computer's name, empty when the system does not tell it; for
  /// GetHostName.
  std::function<std::string()> ComputerName;
  /// Writes bytes to the console as they are.
  std::function<void(std::string_view)> WriteConsole;
};

/// The system's sources, the same instance for the life of the program.
const TLibraryEnvironment& SystemLibraryEnvironment();

/// The environment in force: the one installed last, the system's until
/// one is.
const TLibraryEnvironment& LibraryEnvironment();

/// Puts env in force; tests do so, the program keeps the system's. env must
/// stay alive for as long as it is in force.
void InstallLibraryEnvironment(const TLibraryEnvironment& env);

/// Puts an environment in force for as long as it lives and then the one
/// before it again, on every way out.
class TLibraryEnvironmentScope {
 public:
  explicit TLibraryEnvironmentScope(const TLibraryEnvironment& env);
  ~TLibraryEnvironmentScope();
  TLibraryEnvironmentScope(const TLibraryEnvironmentScope&) = delete;
  TLibraryEnvironmentScope& operator=(const TLibraryEnvironmentScope&) = delete;

 private:
  const TLibraryEnvironment& FPrevious;
};
