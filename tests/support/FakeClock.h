// A clock for tests that moves only when it is told to or when the code
// under test sleeps: the date-time, the steady clock and the ticks move on
// together from where they started.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "Clock.h"
#include "DateTime.h"

class TFakeClock : public platform::TClock {
 public:
  double Now() override { return Wall + ElapsedMs / MillisecondsPerDay; }
  double SteadyNow() override { return Steady + ElapsedMs / MillisecondsPerDay; }
  int32_t UtcOffsetSeconds() override { return Offset; }
  /// The whole milliseconds passed since Tick, wrapping as the system's do.
  uint32_t Ticks() override {
    return Tick + static_cast<uint32_t>(static_cast<int64_t>(std::floor(ElapsedMs)));
  }

  /// Records the pause, moves every reading on by it, then calls AfterSleep.
  void Sleep(uint32_t milliseconds) override {
    Sleeps.push_back(milliseconds);
    Advance(milliseconds);
    if (AfterSleep) AfterSleep();
  }

  void Advance(double milliseconds) { ElapsedMs += milliseconds; }

  // Where each reading started; a test steps the wall clock by changing Wall.
  static inline const double Start = EncodeDateTime({2026, 12, 15, 10, 0, 0, 0});
  double Wall = Start;
  double Steady = 1000.0;
  uint32_t Tick = 0;
  int32_t Offset = 0;
  /// Kept whole, the sums stay exact however long the run.
  double ElapsedMs = 0.0;
  std::vector<uint32_t> Sleeps;
  std::function<void()> AfterSleep;
};
