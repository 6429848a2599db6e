/*
 * Hands the arguments after the program name to a run on the system's environment.
 */
#include "LinkMonitor.h"
#include "Platform.h"

int main(int argc, char** argv) {
  platform::EndOnStopRequests();
  return RunLinkMonitor(std::vector<std::string>(argv + 1, argv + argc), SystemEnvironment());
}
