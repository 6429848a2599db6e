// The links of a record put together from the monitors' messages: which
// run of a monitor each message belongs to, and so which link it tells of.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "LinkHistory.h"
#include "LinkLanes.h"
#include "LogLine.h"
#include "TextMap.h"

namespace history {

/// Every link of a record. Messages go in by time.
class THistoryBuilder {
 public:
  /// `lanes`: threads that update the links, each link on one of them, in
  /// the order of its messages; 0: each update at once.
  explicit THistoryBuilder(unsigned lanes = 0) : FLanes(lanes) {}
  void Add(const TLogLine& line);
  void Finish();
  /// Links by "HOST TARGET".
  const std::map<std::string, TLinkHistory>& Links() const { return FLinks; }
  int64_t FirstMs = INT64_MAX, LastMs = INT64_MIN;

 private:
  struct TRun {
    std::string Machine, Sender, Process, Target;
    TLinkHistory* Link = nullptr;
    bool bEnded = false;  // another run of the machine took its target
    int LastSequence = -1;
    int64_t LastMs = 0;
    TMessageKind LastKind = TMessageKind::Other;
    std::string LastSender;
    int64_t StartMs = -1;                           // of its start message, -1 when it was not seen
    int64_t FailedFirstMs = -1, FailedLastMs = -1;  // before its target was known
  };
  using TRuns = std::vector<TRun>;
  std::map<std::string, TLinkHistory> FLinks;
  // The runs of each machine (its H="..." or else its address) that may still send.
  TTextMap<TRuns> FRuns;
  // The machines whose runs came from each address, for the announcements.
  TTextMap<std::vector<std::string>> FMachinesOf;
  std::string FKey;
  TLinkLanes FLanes;  // last: its threads end before the links go

  TRun* RunOf(const TLogLine& line, std::string_view machine);
  TRun* FindAnnounced(const TLogLine& line);
  void NoteSender(std::string_view sender, std::string_view machine);
  TRun* MatchRun(const TLogLine& line, TRuns& runs);
  static bool bRepeated(const TLogLine& line, const TRuns& runs);
  static TRun* Continued(const TLogLine& line, TRuns& runs);
  void SetTarget(TRun& run, std::string_view target);
  void NotMonitored(TLinkHistory& link, int64_t timeMs, bool bResumes);
  void Failed(TRun& run, int64_t timeMs);
};

}  // namespace history
