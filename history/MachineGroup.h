// The runs of some of the machines, and their links: which run of a
// monitor each of their messages belongs to, and what it tells its link.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LinkHistory.h"
#include "LogLine.h"
#include "TextMap.h"

namespace history {

/// The machines whose messages go to one group: each machine's go to one,
/// in their order, and its links are the group's.
class TMachineGroup {
 public:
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
  /// The run of this group an announcement of a syslog form may belong
  /// to: the latest of its sender that has no target yet, of the machine
  /// noted first among those started at one time.
  struct TCandidate {
    TRun* Run = nullptr;
    int64_t StartMs = 0;
    uint64_t NotedIndex = 0;  ///< of the run's machine, for that sender
    /// Whether this one is the announcement's rather than `other`.
    bool bBefore(const TCandidate& other) const {
      return Run != nullptr && (other.Run == nullptr || StartMs > other.StartMs ||
                                (StartMs == other.StartMs && NotedIndex < other.NotedIndex));
    }
  };

  /// A message of one of the group's machines, the `index`th of all, or
  /// an announcement of a syslog form, which names no machine, whose run
  /// can be of no other group.
  void Add(const TLogLine& line, uint64_t index);
  /// Such an announcement's run, when this group has it; the run is
  /// another group's when that group's candidate comes before.
  TCandidate Candidate(const TLogLine& announcement);
  /// What an announcement tells the run it belongs to.
  void Announced(TRun& run, std::string_view target);
  /// Links by "HOST TARGET".
  std::map<std::string, TLinkHistory> Links;

 private:
  // A machine that had a run from an address, and the place among all
  // messages of the message that began the first such run.
  struct TNoted {
    uint64_t Index;
    std::string Machine;
  };
  // The runs of each machine (its H="..." or else its address) that may still send.
  TTextMap<TRuns> FRuns;
  TTextMap<std::vector<TNoted>> FMachinesOf;
  std::string FKey;

  TRun* RunOf(const TLogLine& line, std::string_view machine, uint64_t index);
  void NoteSender(std::string_view sender, std::string_view machine, uint64_t index);
  static TRun* MatchRun(const TLogLine& line, TRuns& runs);
  static bool bRepeated(const TLogLine& line, const TRuns& runs);
  static TRun* Continued(const TLogLine& line, TRuns& runs);
  void SetTarget(TRun& run, std::string_view target);
  static void Failed(TRun& run, int64_t timeMs);
};

/// An announcement as rsyslog or syslog-ng keep it: without H="..." or a number.
inline bool bSyslogAnnouncement(const TLogLine& line) {
  return line.Kind == TMessageKind::Announcement && line.Form != TLineForm::Journal;
}

}  // namespace history
