// The links of a record put together from the monitors' messages: which
// run of a monitor each message belongs to, and what it tells its link.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "LinkHistory.h"
#include "LogLine.h"

namespace history {

/// Every link of a record. Messages go in by time.
class THistoryBuilder {
 public:
  void Add(const TLogLine& line);
  /// After the last line.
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
  struct TTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  template <typename T>
  using TTextMap = std::unordered_map<std::string, T, TTextHash, std::equal_to<>>;

  std::map<std::string, TLinkHistory> FLinks;
  // The runs of each machine (its H="..." or else its address) that may still send.
  TTextMap<TRuns> FRuns;
  // The machines that had a run from an address, in the order they were first seen so.
  TTextMap<std::vector<std::string>> FMachinesOf;
  std::string FKey;

  void Announced(const TLogLine& announcement);
  TRun* RunOf(const TLogLine& line, std::string_view machine);
  void NoteSender(std::string_view sender, std::string_view machine);
  static TRun* MatchRun(const TLogLine& line, TRuns& runs);
  static bool IsRepeated(const TLogLine& line, const TRuns& runs);
  static TRun* Continued(const TLogLine& line, TRuns& runs);
  void SetTarget(TRun& run, std::string_view target);
  static void Failed(TRun& run, int64_t timeMs);
};

}  // namespace history
