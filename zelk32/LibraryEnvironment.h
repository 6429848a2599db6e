// What the library takes from outside: the clock, the console, the system's
// name and memory figures, the tones, and the checkpoints of the report's
// own work. The library's operations have given signatures (PostSyslogMsg,
// SaveExceptionRecAsXML, GetHostName, ...) that take no environment, so they
// read the one in force: the program puts its own in force once, for its
// whole run, so that the library reads the run's clock and writes to the
// run's console; a test puts a fake in force for its span.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Clock.h"
#include "Platform.h"

/// The sources the library reads from outside, as small operations.
class TLibraryEnvironment {
 public:
  virtual ~TLibraryEnvironment() = default;

  /// The local date-time, for the report's date-time and file name, and
  /// the ticks, for MachineUpTime. Its reads may throw.
  virtual platform::TClock& Clock() = 0;
  /// Writes bytes to the console as they are.
  virtual void Write(std::string_view text) = 0;
  /// The computer's name, empty when the system does not tell it; for
  /// GetHostName.
  virtual std::string ComputerName() = 0;
  /// The system's memory figures, for GetMemoryStatus; may throw.
  virtual platform::TMemoryFigures MemoryFigures() = 0;
  /// Sounds one tone and returns when it has ended.
  virtual void SoundTone(uint32_t frequency, uint32_t durationMs) = 0;
  /// Called with each trace number that the report's own work reaches;
  /// tests fail that work there. Nothing by default.
  virtual void ReportCheckpoint(int32_t) {}
  /// Called once a report's text is whole in its temporary file, before the
  /// file takes the report's name; tests stop or fail the write there.
  /// Nothing by default.
  virtual void ReportFileWritten() {}
};

/// The system's console, name, memory figures and tones, and the clock it
/// is given.
class TSystemLibraryEnvironment final : public TLibraryEnvironment {
 public:
  /// Reads time through clock, which outlives the environment.
  explicit TSystemLibraryEnvironment(platform::TClock& clock) : FClock(clock) {}

  platform::TClock& Clock() override { return FClock; }
  void Write(std::string_view text) override { platform::WriteStdOut(text); }
  std::string ComputerName() override { return platform::ComputerName(); }
  platform::TMemoryFigures MemoryFigures() override { return platform::MemoryFigures(); }
  void SoundTone(uint32_t frequency, uint32_t durationMs) override {
    platform::SoundTone(frequency, durationMs);
  }

 private:
  platform::TClock& FClock;
};

/// The environment in force: the one of the innermost live scope; outside
/// every scope (the library used without a program: its tests, the
/// benchmarks) the system's, over the system's clock.
TLibraryEnvironment& LibraryEnvironment();

/// Puts an environment in force for as long as it lives and then the one
/// before it again, on every way out. env must outlive the scope.
class TLibraryEnvironmentScope {
 public:
  explicit TLibraryEnvironmentScope(TLibraryEnvironment& env);
  ~TLibraryEnvironmentScope();
  TLibraryEnvironmentScope(const TLibraryEnvironmentScope&) = delete;
  TLibraryEnvironmentScope& operator=(const TLibraryEnvironmentScope&) = delete;

 private:
  TLibraryEnvironment* FPrevious;
};
