#include <exception>

#include "Conventions.h"
#include "Formats.h"
#include "LibraryEnvironment.h"
#include "Platform.h"
#include "ReportParts.h"
#include "Zelk32.h"

namespace {

constexpr int32_t MemoryStatusTrace = 100;

double AvailPct(uint64_t total, uint64_t avail) {
  return total == 0 ? 0.0 : static_cast<double>(avail) / static_cast<double>(total) * 100.0;
}

}  // namespace

tMachineUpTime UpTimeFromTicks(uint32_t ticks) {
  uint32_t rest = ticks;
  const uint32_t weeks = rest / 604800000u;
  rest %= 604800000u;
  const uint32_t days = rest / 86400000u;
  rest %= 86400000u;
  const uint32_t hours = rest / 3600000u;
  rest %= 3600000u;
  const uint32_t minutes = rest / 60000u;
  const uint32_t seconds = rest % 60000u / 1000u;
  tMachineUpTime upTime;
  upTime.Text = IntToStr(weeks) + "w" + IntToStr(days) + "d" + FormatPadded(hours, 2) + "h" +
                FormatPadded(minutes, 2) + "m" + FormatPadded(seconds, 2) + "s";
  upTime.Ticks = ticks;
  upTime.Days = (weeks * 7.0 + days) + hours / 24.0 + minutes / 1440.0 + seconds / 86400.0;
  return upTime;
}

tMemoryStatus MemoryStatusFromSystem(const platform::MEMORYSTATUS& system) {
  tMemoryStatus status;
  status.Length = system.dwLength;
  status.TotalPhys = static_cast<int64_t>(system.dwTotalPhys);
  status.AvailPhys = static_cast<int64_t>(system.dwAvailPhys);
  status.UsedPhys = status.TotalPhys - status.AvailPhys;
  status.AvailPhysPct = AvailPct(system.dwTotalPhys, system.dwAvailPhys);
  status.TotalPageFile = static_cast<int64_t>(system.dwTotalPageFile);
  status.AvailPageFile = static_cast<int64_t>(system.dwAvailPageFile);
  status.UsedPageFile = status.TotalPageFile - status.AvailPageFile;
  status.AvailPageFilePct = AvailPct(system.dwTotalPageFile, system.dwAvailPageFile);
  status.TotalVirtual = static_cast<int64_t>(system.dwTotalVirtual);
  status.AvailVirtual = static_cast<int64_t>(system.dwAvailVirtual);
  status.UsedVirtual = status.TotalVirtual - status.AvailVirtual;
  status.AvailVirtualPct = AvailPct(system.dwTotalVirtual, system.dwAvailVirtual);
  status.Valid = true;
  return status;
}

void GetMemoryStatus(tMemoryStatus& status) {
  TCallDepthGuard depth;
  try {
    status = tMemoryStatus{};
    status = MemoryStatusFromSystem(LibraryEnvironment().MemoryFigures());
  } catch (const std::exception& failure) {
    status.Valid = false;
    ReportCaughtFailure("zelk32.GetMemoryStatus", failure, MemoryStatusTrace);
  }
}

void MachineUpTime(tMachineUpTime& upTime) {
  try {
    upTime = UpTimeFromTicks(LibraryEnvironment().TickCount());
  } catch (const std::exception& failure) {
    ReportCaughtFailure("zelk32.MachineUpTime", failure, 0);
  }
}

std::string GetHostName() {
  try {
    std::string name = LibraryEnvironment().ComputerName();
    GlobalSettings.HostName = name;
    return name;
  } catch (const std::exception& failure) {
    ReportCaughtFailure("zelk32.GetHostName", failure, 0);
    return {};
  }
}
