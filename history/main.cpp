// vorlind-history: the outage history of links, from the monitors' stored messages.
#include <malloc.h>

#include <iostream>

#include "HistoryMain.h"
#include "Workers.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Each link's changes and outages grow past glibc's threshold for blocks
  // of their own mapping, which come back to the system when freed and are
  // faulted in anew page by page; from the heap the old blocks are used again.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  // The links are freed only at the end of the run: giving their pages back
  // heap by heap then costs more than the system's taking them all at the exit.
  mallopt(M_TRIM_THRESHOLD, -1);
  return history::RunHistory(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                             history::UsableProcessors());
}
