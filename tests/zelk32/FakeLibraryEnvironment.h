// A library environment for the span of one test: the system's sources,
// except that the clock is a fake one and the tones are recorded instead of
// sounded. The test replaces whatever else it needs in Env.
#pragma once

#include <cstdint>
#include <vector>

#include "FakeClock.h"
#include "LibraryEnvironment.h"

struct TTone {
  uint32_t Frequency, DurationMs;
  bool operator==(const TTone&) const = default;
};

/// In force from its construction until its destruction, whichever way the
/// test ends, and then the environment before it again.
class TFakeLibraryEnvironment {
 public:
  TFakeLibraryEnvironment() : Env(SystemLibraryEnvironment()), FScope(Env) {
    Env.Clock = &Clock;
    Env.SoundTone = [this](uint32_t frequency, uint32_t ms) { Tones.push_back({frequency, ms}); };
  }
  TFakeLibraryEnvironment(const TFakeLibraryEnvironment&) = delete;
  TFakeLibraryEnvironment& operator=(const TFakeLibraryEnvironment&) = delete;

  TFakeClock Clock;
  TLibraryEnvironment Env;
  std::vector<TTone> Tones;

 private:
  TLibraryEnvironmentScope FScope;
};
