/*
 * Defines an overload that ignores both arguments and returns 0.
 */
#include "LinkMonitor.h"
int RunLinkMonitor(int, char**) { return 0; }
