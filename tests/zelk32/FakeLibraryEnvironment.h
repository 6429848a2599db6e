// A library environment for the span of one test: the system's console,
// name and memory figures, a fake clock, and the tones recorded instead of
// sounded. The test replaces whatever else it needs through the fields.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "FakeClock.h"
#include "LibraryEnvironment.h"

struct TTone {
  uint32_t Frequency, DurationMs;
  bool operator==(const TTone&) const = default;
};

/// In force from its construction until its destruction, whichever way the
/// test ends, and then the environment before it again.
class TFakeLibraryEnvironment final : public TLibraryEnvironment {
 public:
  TFakeLibraryEnvironment() : FScope(*this) {}
  TFakeLibraryEnvironment(const TFakeLibraryEnvironment&) = delete;
  TFakeLibraryEnvironment& operator=(const TFakeLibraryEnvironment&) = delete;

  platform::TClock& Clock() override { return *ClockInUse; }
  void Write(std::string_view text) override { Console(text); }
  std::string ComputerName() override { return platform::ComputerName(); }
  platform::TMemoryFigures MemoryFigures() override { return Figures(); }
  void SoundTone(uint32_t frequency, uint32_t ms) override { Tone(frequency, ms); }
  void ReportCheckpoint(int32_t trace) override { Checkpoint(trace); }
  void ReportFileWritten() override { FileWritten(); }

  TFakeClock FakeClock;
  /// The clock the library reads: the fake one unless a test sets another.
  platform::TClock* ClockInUse = &FakeClock;
  std::vector<TTone> Tones;
  std::function<void(std::string_view)> Console = platform::WriteStdOut;
  std::function<platform::TMemoryFigures()> Figures = platform::MemoryFigures;
  std::function<void(uint32_t, uint32_t)> Tone = [this](uint32_t frequency, uint32_t ms) {
    Tones.push_back({frequency, ms});
  };
  std::function<void(int32_t)> Checkpoint = [](int32_t) {};
  std::function<void()> FileWritten = [] {};

 private:
  TLibraryEnvironmentScope FScope;
};
