#include "LinkMonitor.h"

int main(int argc, char** argv) {
  return RunLinkMonitor(std::vector<std::string>(argv + 1, argv + argc), SystemEnvironment());
}
