// The program's one source of time: the local date-time, the steady clock,
// the tick counter and the pause. Every part of the program that reads time
// or waits takes a clock from its caller; tests give a fake one.
#pragma once

#include <cstdint>

namespace platform {

/// Time as the program reads it, and the pause.
class TClock {
 public:
  virtual ~TClock() = default;

  /// The current local date-time: days since 1899-12-30 00:00, with the
  /// fraction the time of day, to the millisecond; for what shows a moment.
  virtual double Now() = 0;
  /// A steady reading in days from an arbitrary origin; differences of two
  /// readings are durations unaffected by changes of the wall clock.
  virtual double SteadyNow() = 0;
  /// How far local time is ahead of UTC now, in seconds (negative west of
  /// Greenwich): with Now(), a moment on the world's clock.
  virtual int32_t UtcOffsetSeconds() = 0;
  /// Milliseconds since the system started, 32 bits, wrapping after 49.7 days.
  virtual uint32_t Ticks() = 0;
  /// Blocks the calling thread for the given milliseconds.
  virtual void Sleep(uint32_t milliseconds) = 0;
};

/// The system's clock, the same instance for the life of the program:
/// main gives it to the run, which passes it on to every part that reads
/// time or waits; the library reads it itself only when it is used outside
/// a run (its tests, the benchmarks).
TClock& SystemClock();

}  // namespace platform
