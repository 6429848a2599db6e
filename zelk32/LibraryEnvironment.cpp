#include "LibraryEnvironment.h"

namespace {

// Set only by the scopes, each restoring the one before it.
TLibraryEnvironment* InForce = nullptr;

TLibraryEnvironment& OutsideEveryScope() {
  static TSystemLibraryEnvironment system(platform::SystemClock());
  return system;
}

}  // namespace

TLibraryEnvironment& LibraryEnvironment() { return InForce ? *InForce : OutsideEveryScope(); }

TLibraryEnvironmentScope::TLibraryEnvironmentScope(TLibraryEnvironment& env) : FPrevious(InForce) {
  InForce = &env;
}

TLibraryEnvironmentScope::~TLibraryEnvironmentScope() { InForce = FPrevious; }
