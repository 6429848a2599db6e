#include "LibraryEnvironment.h"

namespace {

const TLibraryEnvironment* Installed = nullptr;

TLibraryEnvironment MakeSystemEnvironment() {
  TLibraryEnvironment env;
  env.Clock = &platform::SystemClock();
  env.SoundTone = platform::SoundTone;
  env.ReportCheckpoint = [](int32_t) {};
  env.ReportFileWritten = [] {};
  env.MemoryFigures = platform::MemoryFigures;
  env.ComputerName = platform::ComputerName;
  env.WriteConsole = platform::WriteStdOut;
  return env;
}

}  // namespace

const TLibraryEnvironment& SystemLibraryEnvironment() {
  static const TLibraryEnvironment system = MakeSystemEnvironment();
  return system;
}

const TLibraryEnvironment& LibraryEnvironment() {
  return Installed ? *Installed : SystemLibraryEnvironment();
}

void InstallLibraryEnvironment(const TLibraryEnvironment& env) { Installed = &env; }

TLibraryEnvironmentScope::TLibraryEnvironmentScope(const TLibraryEnvironment& env)
    : FPrevious(LibraryEnvironment()) {
  InstallLibraryEnvironment(env);
}

TLibraryEnvironmentScope::~TLibraryEnvironmentScope() { InstallLibraryEnvironment(FPrevious); }
