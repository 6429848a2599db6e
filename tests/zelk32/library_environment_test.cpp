// The library environment in force: the system's outside every scope, and a
// scope's own for as long as the scope lives, however it ends.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "FakeLibraryEnvironment.h"
#include "LibraryEnvironment.h"
#include "Zelk32.h"

namespace {

uint32_t TicksInForce() {
  tMachineUpTime upTime;
  MachineUpTime(upTime);
  return static_cast<uint32_t>(upTime.Ticks);
}

bool SystemsInForce() {
  return dynamic_cast<TSystemLibraryEnvironment*>(&LibraryEnvironment()) != nullptr;
}

TEST(LibraryEnvironment, TheSystemsOutsideEveryScope) { EXPECT_TRUE(SystemsInForce()); }

TEST(LibraryEnvironment, AScopeRestoresTheOneBeforeItOnEveryWayOut) {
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
      TFakeLibraryEnvironment outer;
      outer.FakeClock.Tick = 1000;
      try {
        TFakeLibraryEnvironment inner;
        inner.FakeClock.Tick = 2000;
        EXPECT_EQ(TicksInForce(), 2000u);
        c.Leave();
      } catch (const std::runtime_error&) {
      }
      EXPECT_EQ(TicksInForce(), 1000u);
    }
    EXPECT_TRUE(SystemsInForce());
  }
}

}  // namespace
