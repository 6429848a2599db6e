#include "Clock.h"
#include "Platform.h"

namespace platform {

namespace {

class TSystemClock final : public TClock {
 public:
  double Now() override { return platform::Now(); }
  double SteadyNow() override { return platform::SteadyNow(); }
  int32_t UtcOffsetSeconds() override { return platform::UtcOffsetSeconds(); }
  uint32_t Ticks() override { return TickCount(); }
  void Sleep(uint32_t milliseconds) override { platform::Sleep(milliseconds); }
};

}  // namespace

TClock& SystemClock() {
  static TSystemClock clock;
  return clock;
}

}  // namespace platform
