// The links of a record put together from the monitors' messages: each
// machine's messages matched to its runs, in a group of machines.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "GroupLanes.h"
#include "LateReader.h"
#include "LinkHistory.h"
#include "LogLine.h"
#include "TextMap.h"

namespace history {

/// Every link of a record. Messages go in by time.
class THistoryBuilder final : public TLateReader {
 public:
  /// `threads`: threads that match the messages to their runs, each for a
  /// group of the machines; 0: each message at once.
  explicit THistoryBuilder(unsigned threads = 0) : FLanes(threads) {}
  /// With threads, the line and what it points into stay as they are
  /// until a mark made after it is done.
  void Add(const TLogLine& line);
  /// A mark after the lines given so far.
  uint64_t Mark() override { return FLanes.Mark(); }
  bool bDone(uint64_t mark) const override { return FLanes.bDone(mark); }
  void WaitDone(uint64_t mark) const override { FLanes.WaitDone(mark); }
  /// After the last line; rethrows what a thread's matching threw.
  void Finish();
  /// Links by "HOST TARGET", once finished.
  const std::map<std::string, TLinkHistory>& Links() const { return FLinks; }
  int64_t FirstMs = INT64_MAX, LastMs = INT64_MIN;

 private:
  uint64_t FCount = 0;  // lines taken
  // The groups of the machines that sent from each address, a bit each.
  THashBits FGroupsOf;
  std::map<std::string, TLinkHistory> FLinks;
  TGroupLanes FLanes;  // last: its threads end before the links go
};

}  // namespace history
