/*
 * Builds the up time, memory and host name records that reports and messages show. Two functions
 * only compute from the values they are given. The three queries read their source from the
 * library environment in force, and hand a standard exception to ReportCaughtFailure instead of
 * letting it out to the caller. GetHostName also stores its result in the global settings, where
 * the syslog lines pick it up.
 */
#include <exception>

#include "Conventions.h"
#include "Formats.h"
#include "LibraryEnvironment.h"
#include "Platform.h"
#include "ReportParts.h"
#include "Zelk32.h"

namespace {

constexpr int32_t MemoryStatusTrace = 100;
// The length of the memory-status structure as the program has always
// reported it: two 32-bit fields and six 64-bit amounts.
constexpr uint32_t MemoryStatusLength = 56;
// The longest computer name taken; a longer one counts as none.
constexpr size_t MaxHostNameLength = 253;

double AvailPct(uint64_t total, uint64_t avail) {
  // Converts before dividing, since whole-number division would turn each share below 100 percent
  // into 0. With 2 of 8 available the result is 25.
  return total == 0 ? 0.0 : static_cast<double>(avail) / static_cast<double>(total) * 100.0;
}

}  // namespace

tMachineUpTime UpTimeFromTicks(uint32_t ticks) {
  // Each step takes out the largest unit and passes on the remainder: 788645000 ticks give 1 week,
  // 2 days, 3 hours, 4 minutes and 5 seconds. A 32-bit count holds at most 7 weeks, so the signed
  // casts below lose nothing.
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
  const int32_t units[5] = {static_cast<int32_t>(weeks), static_cast<int32_t>(days),
                            static_cast<int32_t>(hours), static_cast<int32_t>(minutes),
                            static_cast<int32_t>(seconds)};
  upTime.Text = FormatWeeksToSeconds(units, false);
  upTime.Ticks = ticks;
  // Built from the whole units, so milliseconds are left out: 129600000 ticks are 1 day and 12
  // hours, giving 1.5.
  upTime.Days = (weeks * 7.0 + days) + hours / 24.0 + minutes / 1440.0 + seconds / 86400.0;
  return upTime;
}

tMemoryStatus MemoryStatusFromSystem(const platform::TMemoryFigures& system) {
  tMemoryStatus status;
  status.Length = MemoryStatusLength;
  status.TotalPhys = static_cast<int64_t>(system.TotalPhys);
  status.AvailPhys = static_cast<int64_t>(system.AvailPhys);
  // Subtracts signed values, so an available figure above the total gives a negative amount and
  // does not wrap round.
  status.UsedPhys = status.TotalPhys - status.AvailPhys;
  status.AvailPhysPct = AvailPct(system.TotalPhys, system.AvailPhys);
  status.TotalPageFile = static_cast<int64_t>(system.TotalPageFile);
  status.AvailPageFile = static_cast<int64_t>(system.AvailPageFile);
  status.UsedPageFile = status.TotalPageFile - status.AvailPageFile;
  status.AvailPageFilePct = AvailPct(system.TotalPageFile, system.AvailPageFile);
  status.TotalVirtual = static_cast<int64_t>(system.TotalVirtual);
  status.AvailVirtual = static_cast<int64_t>(system.AvailVirtual);
  status.UsedVirtual = status.TotalVirtual - status.AvailVirtual;
  status.AvailVirtualPct = AvailPct(system.TotalVirtual, system.AvailVirtual);
  status.Valid = true;
  return status;
}

void GetMemoryStatus(tMemoryStatus& status) {
  TCallDepthGuard depth;
  try {
    // Clears the record first, so that a failed read does not leave the caller's earlier figures
    // in it.
    status = tMemoryStatus{};
    status = MemoryStatusFromSystem(LibraryEnvironment().MemoryFigures());
  } catch (const std::exception& failure) {
    status.Valid = false;
    ReportCaughtFailure("zelk32.GetMemoryStatus", failure, MemoryStatusTrace);
  }
}

void MachineUpTime(tMachineUpTime& upTime) {
  try {
    // The record is assigned only after the ticks are read, so a failed read leaves the caller's
    // earlier values in place.
    upTime = UpTimeFromTicks(LibraryEnvironment().Clock().Ticks());
  } catch (const std::exception& failure) {
    ReportCaughtFailure("zelk32.MachineUpTime", failure, 0);
  }
}

std::string GetHostName() {
  try {
    std::string name = LibraryEnvironment().ComputerName();
    if (name.size() > MaxHostNameLength) name.clear();
    // An empty name is stored too and replaces an earlier one, but when the read throws the
    // setting stays as it was.
    GlobalSettings.HostName = name;
    return name;
  } catch (const std::exception& failure) {
    ReportCaughtFailure("zelk32.GetHostName", failure, 0);
    return {};
  }
}
