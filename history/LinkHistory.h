// The state of each link over time, put together from the monitors'
// messages in the order of their time stamps.
#pragma once

#include <cstdint>
#include <string>

#include "GrowingArray.h"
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

/// What ended an outage that no Up line ended: from there on the link was not monitored.
enum class TCutBy : uint8_t {
  Restart,  ///< the monitor started again without a stop message before
  Stop,     ///< the monitor's stop message
  Silence   ///< a monitor that confirms its state fell silent at the end of the record
};

/// 24 bytes, the delta and the flags in one word, as a year of a flapping
/// link has millions of them (the year of 1,000 links without -s lines, 4.4
/// million outages, holds 196 MB at its peak instead of 235 MB).
struct TOutage {
  int64_t StartMs = 0;  ///< when the first unanswered probe started
  int64_t EndMs = 0;    ///< the Up line; the end of the record while bOpen
  /// Link change delta= of the Up line that ended it; the longest that
  /// reads (nine digits in each unit, 6.9e14 s) needs 51 bits with its sign.
  int64_t MonitorDeltaS : 52 = -1;
  bool bDeltaAgrees : 1 = true;  ///< that delta matches the time between the Down and Up lines
  bool bOpen : 1 = false;        ///< still down at the end of the record
  bool bCut : 1 = false;         ///< ended by CutBy, not by an Up line
  TCutBy CutBy = TCutBy::Restart;
};
static_assert(sizeof(TOutage) == 24);

struct TLinkSummary;

/// One link: a sending machine and its target. Its monitor's runs follow
/// one another: a run is monitored from its start to its stop message. A run
/// that confirms its state (marks, or a line for every probe) is monitored
/// up to its last message and its interval; one that does not is taken as
/// unchanged while it is silent, up to its next start or the end of the record.
class TLinkHistory {
 public:
  /// A run that prints every probe sends a line at least every cycle: the
  /// pause and a probe's time-out.
  static constexpr int64_t ProbeTimeoutMs = 5000, ShowAllIntervalMs = 3000 + ProbeTimeoutMs;
  /// A confirming run is silent too long after its interval, a probe's
  /// time-out and this: a mark due during a probe goes out after it, the
  /// exchange takes a little longer than its wait, and whole-second stamps
  /// add up to a second.
  static constexpr int64_t SilenceSlackMs = 2000;

  std::string Host, Target;
  std::string Sender;              ///< the address its messages came from, as shown
  int64_t UnconfirmedFromMs = -1;  ///< taken as unchanged, unconfirmed, from here to the end
  TGrowingArray<TChange> Changes;
  TGrowingArray<TOutage> Outages;  ///< an outage joins them when it ends, or at Finish

  /// A new run of the monitor starts at timeMs. The run before it, unless it
  /// stopped, ended unseen after its last message (and its interval, when it
  /// confirms itself): not monitored from there.
  void Started(int64_t timeMs);
  /// Any message of the current run, before what it says: a run that
  /// confirms itself and was silent for longer than its interval and a
  /// probe's time-out was not monitored from its last message and its
  /// interval until now.
  void Heard(int64_t timeMs);
  /// An Up or Down line, or a mark.
  void StateLine(const TLogLine& line);
  /// The state is not known from timeMs on. bResumes: a failed probe or a
  /// report, after which silence means the state from before goes on; a
  /// new run of the monitor does not resume.
  void NotMonitored(int64_t timeMs, bool bResumes);
  /// The run's stop message: not monitored from timeMs until the next run.
  void Stopped(int64_t timeMs);
  /// The end of the record.
  void Finish(int64_t endMs);
  TLinkState State() const;

 private:
  TLinkState FKnown = TLinkState::NotMonitored;
  bool FResumes = false;
  int64_t FUnknownLastMs = 0, FLastMs = INT64_MIN, FDownLineMs = 0, FEndMs = INT64_MIN;
  // The current run: whether one may still send, its last message, the
  // interval it confirms its state at (0: it does not), its last state line.
  bool FRunOpen = false;
  int64_t FHeardMs = 0, FConfirmMs = 0;
  TLinkState FLineState = TLinkState::NotMonitored;
  int FLineSequence = -1;
  // The last of Changes, and the outage that has not ended, kept here: every
  // state line reads them, and the ends of 1,000 links' arrays lie far apart
  // in memory (1.23 to 1.19 s for the year without -s lines on one processor).
  TChange FLastChange{0, TLinkState::NotMonitored};
  TOutage FOutage;  ///< bOpen until it ends; then, or at Finish, it goes into Outages
  friend TLinkSummary Summarise(const TLinkHistory& link, int64_t fromMs, int64_t toMs);
  void Push(int64_t timeMs, TLinkState state);
  void Resume();
  int64_t Monotonic(int64_t timeMs);
  void BeginRun(int64_t timeMs);
  void Confirmed(const TLogLine& line, TLinkState state);
  void NotKnown(int64_t timeMs, bool bResumes, TCutBy cutBy);
  int64_t ConfirmedToMs() const { return FHeardMs + FConfirmMs; }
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
