#pragma once
int RunLinkMonitor(int argc, char** argv);
