#include "LinkMonitor.h"

int main(int argc, char** argv) {
  return RunLinkMonitor(argc, argv);
}
