// vorlind-history: the outage history of links, from the monitors' stored messages.
#include <iostream>

#include "HistoryMain.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return history::RunHistory(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
