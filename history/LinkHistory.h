// The state of each link over time, put together from the monitors'
// messages in the order of their time stamps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LogLine.h"

namespace history {

enum class TLinkState : uint8_t { NotMonitored, Up, Down };

/// From TimeMs on the link is in State, until the next change.
/// Eight bytes, as a year of a flapping link has millions of them.
struct TChange {
  TChange(int64_t timeMs, TLinkState state) : TimeMs(timeMs), State(state) {}
  int64_t TimeMs : 62;  // a year 9999 needs 48 bits
  TLinkState State : 2;
};
static_assert(sizeof(TChange) == 8);

struct TOutage {
  int64_t StartMs = 0;         ///< when the first unanswered probe started
  int64_t EndMs = 0;           ///< the Up line; the end of the record while bOpen
  int64_t MonitorDeltaS = -1;  ///< Link change delta= of the Up line that ended it
  bool bDeltaAgrees = true;    ///< that delta matches the time between the Down and Up lines
  bool bOpen = false;          ///< still down at the end of the record
  bool bCut = false;           ///< ended by a restart of the monitor, not by an Up line
};

struct TLinkSummary;

/// One link: a sending machine and its target.
class TLinkHistory {
 public:
  std::string Host, Target;
  std::string Sender;               ///< the address its messages came from, as shown
  int64_t UnconfirmedFromMs = -1;   ///< taken as unchanged, unconfirmed, from here to the end
  std::vector<TChange> Changes;
  std::vector<TOutage> Outages;

  /// An Up or Down line.
  void StateLine(const TLogLine& line);
  /// The state is not known from timeMs on. bResumes: a failed probe or a
  /// report, after which silence means the state from before goes on; a
  /// new run of the monitor does not resume.
  void NotMonitored(int64_t timeMs, bool bResumes);
  /// The end of the record.
  void Finish(int64_t endMs);
  TLinkState State() const;

 private:
  TLinkState FKnown = TLinkState::NotMonitored;
  bool FResumes = false;
  int64_t FUnknownLastMs = 0, FLastMs = INT64_MIN, FDownLineMs = 0, FEndMs = INT64_MIN;
  friend TLinkSummary Summarise(const TLinkHistory& link, int64_t fromMs, int64_t toMs);
  void Push(int64_t timeMs, TLinkState state);
  void Resume();
  int64_t Monotonic(int64_t timeMs);
};

/// The figures of one link over a window of time.
struct TLinkSummary {
  int64_t FirstMs = 0, LastMs = 0;  ///< the span of the record inside the window
  int64_t UpMs = 0, DownMs = 0, NotMonitoredMs = 0;
  int Outages = 0;
  int64_t LongestMs = 0;
  int64_t LastChangeMs = -1;
  double Availability() const;  ///< per cent of the monitored time; 100 when nothing was
  /// Whether any of the time was monitored: without it there is no availability ("n/a").
  bool HasAvailability() const { return UpMs + DownMs > 0; }
  /// Mean time to repair (down time per outage) and between failures (up
  /// time per outage); -1 without outages.
  int64_t MeanTimeToRepairMs() const { return Outages == 0 ? -1 : DownMs / Outages; }
  int64_t MeanTimeBetweenFailuresMs() const { return Outages == 0 ? -1 : UpMs / Outages; }
};

TLinkSummary Summarise(const TLinkHistory& link, int64_t fromMs, int64_t toMs);

}  // namespace history
