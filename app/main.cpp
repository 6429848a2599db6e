#include "LinkMonitor.h"
#include "Platform.h"
#include "Syslog.h"

// The one clock of the run, given to everything that reads time or waits.
int main(int argc, char** argv) {
  platform::EndOnStopRequests(SendKeptStopMessage);
  TSystemEnvironment env(platform::SystemClock());
  return RunLinkMonitor(std::vector<std::string>(argv + 1, argv + argc), env);
}
