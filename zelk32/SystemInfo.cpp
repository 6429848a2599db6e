#include <exception>

#include "Conventions.h"
#include "Platform.h"
#include "Zelk32.h"

std::string GetHostName() {
  try {
    char buffer[254] = {};
    uint32_t size = 253;
    if (!platform::GetComputerNameA(buffer, &size)) size = 0;
    std::string name(buffer, size);
    GlobalSettings.HostName = name;
    return name;
  } catch (const std::exception& failure) {
    std::string ignored;
    SaveExceptionRecAsXML(CaughtFailureRec("zelk32.GetHostName", failure, 0), ignored);
    return {};
  }
}

// Comes with the exception report.
void GetMemoryStatus(tMemoryStatus& status) { status = tMemoryStatus{}; }
void MachineUpTime(tMachineUpTime& upTime) { upTime = tMachineUpTime{}; }
