#include "LibraryEnvironment.h"

namespace {

const TLibraryEnvironment* Installed = nullptr;

std::string SystemComputerName() {
  char buffer[254] = {};
  uint32_t size = 253;
  if (!platform::GetComputerNameA(buffer, &size)) size = 0;
  return std::string(buffer, size);
}

platform::MEMORYSTATUS SystemMemoryFigures() {
  platform::MEMORYSTATUS figures{};
  platform::GlobalMemoryStatus(&figures);
  return figures;
}

TLibraryEnvironment MakeSystemEnvironment() {
  TLibraryEnvironment env;
  env.Now = platform::Now;
  env.Tone = platform::Beep;
  env.ReportCheckpoint = [](int32_t) {};
  env.MemoryFigures = SystemMemoryFigures;
  env.TickCount = platform::GetTickCount;
  env.ComputerName = SystemComputerName;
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
