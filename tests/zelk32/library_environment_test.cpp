// The library environment in force: the system's until one is installed,
// and a scope's own for as long as the scope lives, however it ends.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "FakeClock.h"
#include "LibraryEnvironment.h"
#include "Zelk32.h"

namespace {

TLibraryEnvironment Ticking(TFakeClock& clock, uint32_t ticks) {
  TLibraryEnvironment env = SystemLibraryEnvironment();
  clock.Tick = ticks;
  env.Clock = &clock;
  return env;
}

uint32_t TicksInForce() {
  tMachineUpTime upTime;
  MachineUpTime(upTime);
  return static_cast<uint32_t>(upTime.Ticks);
}

TEST(LibraryEnvironment, TheSystemsUntilOneIsInstalled) {
  EXPECT_EQ(&LibraryEnvironment(), &SystemLibraryEnvironment());
}

TEST(LibraryEnvironment, AScopeRestoresTheOneBeforeItOnEveryWayOut) {
  TFakeClock outerClock, innerClock;
  const TLibraryEnvironment outer = Ticking(outerClock, 1000), inner = Ticking(innerClock, 2000);
  const struct {
    const char* Name;
    std::function<void()> Leave;  // how the inner scope ends
  } cases[] = {
      {"at its end", [] {}},
      {"by a failure", [] { throw std::runtime_error("left by a failure"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      const TLibraryEnvironmentScope outerScope(outer);
      try {
        const TLibraryEnvironmentScope innerScope(inner);
        EXPECT_EQ(TicksInForce(), 2000u);
        c.Leave();
      } catch (const std::runtime_error&) {
      }
      EXPECT_EQ(TicksInForce(), 1000u);
    }
    EXPECT_EQ(&LibraryEnvironment(), &SystemLibraryEnvironment());
  }
}

}  // namespace
