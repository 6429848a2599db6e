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

/// A host name that came from an address its machine did not use: its
/// messages make links of their own, of the machine "HOST via SENDER".
struct TStrangeSender {
  std::string Host, Sender;
  int64_t FirstMs = 0;  ///< of its first message
  uint64_t Messages = 0;
};

/// Every link of a record. Messages go in by time.
///
/// A machine is its H="..." name and the addresses its runs send from: the
/// first run of a name gives them, and a copy of a run's last message from
/// another address within moments adds that address, as a machine
/// broadcasts each message from each of its addresses. A message from a new
/// address with the next number of a run is held until such a copy of it
/// comes from one of the machine's addresses (the copy that came second);
/// without one, and for any other message of the name from an address it
/// did not use, a new run from there included, it is of the machine "HOST
/// via SENDER": the next number alone is anyone's to send.
class THistoryBuilder {
 public:
  void Add(const TLogLine& line) { Add(line, NoMachine); }
  /// The same, with the number its input gave its machine (MachineOf(line),
  /// see TMachines), by which its runs are found without the name: a
  /// number always names the same machine.
  void Add(const TLogLine& line, uint32_t machine);
  /// A copy of a message given before it, from another address, that the
  /// input left out: it tells an address of the machine, and nothing else.
  void Copied(const TLogLine& copy);
  /// After the last line.
  void Finish();
  /// Links by "HOST TARGET".
  const std::map<std::string, TLinkHistory>& Links() const { return FLinks; }
  /// In the order they first came.
  const std::vector<TStrangeSender>& StrangeSenders() const { return FStrangeSenders; }
  int64_t FirstMs = INT64_MAX, LastMs = INT64_MIN;

 private:
  struct TRun {
    std::string Machine, Sender, Process, Target;
    TLinkHistory* Link = nullptr;
    bool bEnded = false;    // another run of the machine took its target
    bool bStopped = false;  // its stop message came
    int LastSequence = -1;
    int64_t LastMs = 0;
    TMessageKind LastKind = TMessageKind::Other;
    std::string LastSender;
    int64_t StartMs = -1;                           // of its start message, -1 when it was not seen
    int64_t FailedFirstMs = -1, FailedLastMs = -1;  // before its target was known
  };
  using TRuns = std::vector<TRun>;
  static constexpr uint32_t NoMachine = UINT32_MAX;
  struct TTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  template <typename T>
  using TTextMap = std::unordered_map<std::string, T, TTextHash, std::equal_to<>>;

  std::map<std::string, TLinkHistory> FLinks;
  // The runs of each machine (its H="..." or else its address) that may still send.
  TTextMap<TRuns> FRuns;
  // FRuns again, by the input's number of the machine (TMachines), so that
  // a line's machine is hashed and looked up once, by the input. Entries
  // stay: no machine is forgotten.
  std::vector<TRuns*> FRunsByNumber;
  // The machines that had a run from an address, in the order they were first seen so.
  TTextMap<std::vector<std::string>> FMachinesOf;
  // The addresses of each host name's machine.
  TTextMap<std::vector<std::string>> FAddressesOf;
  std::vector<TStrangeSender> FStrangeSenders;
  std::string FKey, FStrangeMachine;
  // The message held until its copy from a known address may come, with
  // its own texts.
  struct THeld {
    TLogLine Line;
    std::string Delta, Sender, HostName, Process, Target, Message;
  };
  THeld FHeld;
  uint32_t FHeldMachine = NoMachine;
  bool FHolding = false;

  TRun* RunOfLine(const TLogLine& line, uint32_t number);
  TRuns& RunsOf(std::string_view machine);
  TRuns& RunsOf(uint32_t number, std::string_view machine);
  static bool SendsFrom(const TRuns& runs, std::string_view sender);
  std::string_view Machine(const TLogLine& line, const TRuns& runs);
  TStrangeSender* FindStrange(const TLogLine& line);
  static bool ContinuesRun(const TLogLine& line, const TRuns& runs);
  bool MayBeAddress(const TLogLine& line, const TRuns& runs);
  bool IsAddress(std::string_view host, std::string_view sender) const;
  void Hold(const TLogLine& line, uint32_t machine);
  void Settle(const TLogLine* next);

  void Announced(const TLogLine& announcement);
  TRun* RunOf(const TLogLine& line, std::string_view machine, TRuns& runs);
  void NoteSender(std::string_view sender, std::string_view machine);
  static TRun* MatchRun(const TLogLine& line, TRuns& runs);
  static TRun* StartedLate(const TLogLine& line, TRuns& runs);
  static bool IsRepeated(const TLogLine& line, const TRuns& runs);
  static TRun* Continued(const TLogLine& line, TRuns& runs);
  static void Follow(TRun& run, const TLogLine& line);
  void SetTarget(TRun& run, std::string_view target);
  static void Failed(TRun& run, int64_t timeMs);
};

}  // namespace history
