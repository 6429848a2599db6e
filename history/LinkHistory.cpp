#include "LinkHistory.h"

#include <algorithm>
#include <cstdlib>

namespace history {

TLinkState TLinkHistory::State() const {
  return Changes.empty() ? TLinkState::NotMonitored : FLastChange.State;
}

// A receiver's clock stepped back, or files overlap: a link's time never
// runs backwards, and the outage that spans the step says so.
int64_t TLinkHistory::Monotonic(int64_t timeMs) {
  FLastMs = std::max(FLastMs, timeMs);
  return FLastMs;
}

// A change at the time of the last one replaces it; no change repeats the state before it.
void TLinkHistory::Push(int64_t timeMs, TLinkState state) {
  if (!Changes.empty() && FLastChange.TimeMs == timeMs) {
    Changes.pop_back();
    if (!Changes.empty()) FLastChange = Changes.back();
  }
  if (Changes.empty() || FLastChange.State != state)
    FLastChange = Changes.emplace_back(timeMs, state);
}

// The monitor is silent while nothing changes, so after a failed probe the
// state from before goes on.
void TLinkHistory::Resume() {
  if (State() != TLinkState::NotMonitored || !FResumes) return;
  FResumes = false;
  if (FKnown != TLinkState::NotMonitored) Push(FUnknownLastMs, FKnown);
}

void TLinkHistory::BeginRun(int64_t timeMs) {
  FRunOpen = true;
  FHeardMs = timeMs;
  FConfirmMs = 0;
  FLineState = TLinkState::NotMonitored;
  FLineSequence = -1;
}

void TLinkHistory::Started(int64_t timeMs) {
  if (FRunOpen) {
    const int64_t endedMs = FConfirmMs > 0 ? std::min(ConfirmedToMs(), timeMs) : FHeardMs;
    NotKnown(endedMs, false, TCutBy::Restart);
  }
  NotMonitored(timeMs, false);
  BeginRun(Monotonic(timeMs));
}

void TLinkHistory::Heard(int64_t timeMs) {
  timeMs = Monotonic(timeMs);
  if (!FRunOpen) return BeginRun(timeMs);
  if (FConfirmMs > 0 && timeMs - FHeardMs > FConfirmMs + ProbeTimeoutMs + SilenceSlackMs) {
    Resume();
    const TLinkState known = State();
    Push(ConfirmedToMs(), TLinkState::NotMonitored);
    if (known != TLinkState::NotMonitored) Push(timeMs, known);
  }
  FHeardMs = timeMs;
}

// A mark gives its interval; two state lines of one state one after the
// other (by their numbers, where they have them) show a run that prints
// every probe. Without that option a line comes only with a change: a lost
// line skips a number.
void TLinkHistory::Confirmed(const TLogLine& line, TLinkState state) {
  if (line.Kind == TMessageKind::Mark) {
    FConfirmMs = line.MarkIntervalS * 1000;
    return;
  }
  const int next = FLineSequence == 32767 ? 0 : FLineSequence + 1;
  if (state == FLineState && (line.Sequence < 0 ? FLineSequence < 0 : line.Sequence == next))
    FConfirmMs = ShowAllIntervalMs;
  FLineState = state;
  FLineSequence = line.Sequence;
}

void TLinkHistory::StateLine(const TLogLine& line) {
  const int64_t timeMs = Monotonic(line.TimeMs);
  const bool bUp = line.IsUp();
  Resume();
  const TLinkState state = bUp ? TLinkState::Up : TLinkState::Down;
  Confirmed(line, state);
  if (State() == state) return;
  const int64_t lastChangeMs = Changes.empty() ? INT64_MIN : FLastChange.TimeMs;
  // A Down line comes when a probe has waited in vain: the outage began
  // when that probe started.
  const int64_t atMs = bUp ? timeMs : std::max(timeMs - line.ProbeMs, lastChangeMs);
  if (bUp && FOutage.bOpen) {
    TOutage& outage = FOutage;
    outage.EndMs = timeMs;
    outage.bOpen = false;
    const int64_t deltaS = outage.MonitorDeltaS = line.DeltaSeconds();
    // The monitor counts from its Down line; whole-second stamps add a second of doubt.
    const int64_t toleranceMs = line.bWholeSeconds ? 2000 : 1000;
    outage.bDeltaAgrees =
        deltaS >= 0 && std::llabs(timeMs - FDownLineMs - deltaS * 1000) <= toleranceMs;
    Outages.push_back(outage);
  }
  if (!bUp) {
    if (FOutage.bOpen) Outages.push_back(FOutage);
    FOutage = {.StartMs = atMs, .EndMs = atMs, .bOpen = true};
    FDownLineMs = timeMs;
  }
  Push(atMs, state);
  FKnown = state;
}

void TLinkHistory::NotMonitored(int64_t timeMs, bool bResumes) {
  NotKnown(timeMs, bResumes, TCutBy::Restart);
}

void TLinkHistory::NotKnown(int64_t timeMs, bool bResumes, TCutBy cutBy) {
  timeMs = Monotonic(timeMs);
  // A failed probe is followed by the next one at once, and a name look-up
  // that times out takes seconds: failures further apart than this had
  // probes between them that completed without a change. Before a new start
  // of the monitor, too, the silence after the failures was no change.
  constexpr int64_t StreakGapMs = 60000;
  if (FResumes && (!bResumes || timeMs - FUnknownLastMs > StreakGapMs)) Resume();
  if (State() == TLinkState::NotMonitored && !Changes.empty()) {
    FResumes = FResumes && bResumes;
    FUnknownLastMs = timeMs;
    return;
  }
  if (!bResumes && FOutage.bOpen) {
    FOutage.EndMs = timeMs;
    FOutage.bOpen = false;
    FOutage.bCut = true;
    FOutage.CutBy = cutBy;
    Outages.push_back(FOutage);
  }
  Push(timeMs, TLinkState::NotMonitored);
  FResumes = bResumes && FKnown != TLinkState::NotMonitored;
  FUnknownLastMs = timeMs;
}

void TLinkHistory::Stopped(int64_t timeMs) {
  NotKnown(timeMs, false, TCutBy::Stop);
  FRunOpen = false;
}

// A run that confirms itself and was silent at the end for longer than it
// may be ends at its last message and its interval; one that does not is
// taken as unchanged to the end, unconfirmed since its last message.
void TLinkHistory::Finish(int64_t endMs) {
  const bool bConfirms = FRunOpen && FConfirmMs > 0;
  if (bConfirms && endMs - FHeardMs > FConfirmMs + ProbeTimeoutMs + SilenceSlackMs)
    NotKnown(ConfirmedToMs(), false, TCutBy::Silence);
  FEndMs = Monotonic(endMs);
  Resume();
  if (FOutage.bOpen) {
    FOutage.EndMs = FEndMs;
    Outages.push_back(FOutage);
    FOutage = {};
  }
  if (FRunOpen && !bConfirms && State() != TLinkState::NotMonitored && FHeardMs < FEndMs)
    UnconfirmedFromMs = FHeardMs;
}

double TLinkSummary::Availability() const {
  const int64_t monitoredMs = UpMs + DownMs;
  return monitoredMs == 0 ? 100.0 : 100.0 * static_cast<double>(UpMs) / monitoredMs;
}

namespace {

void AddSegment(TLinkSummary& summary, TLinkState state, int64_t fromMs, int64_t toMs) {
  if (toMs <= fromMs) return;
  int64_t& total = state == TLinkState::Up     ? summary.UpMs
                   : state == TLinkState::Down ? summary.DownMs
                                               : summary.NotMonitoredMs;
  total += toMs - fromMs;
}

}  // namespace

TLinkSummary Summarise(const TLinkHistory& link, int64_t fromMs, int64_t toMs) {
  TLinkSummary summary;
  if (link.Changes.empty()) return summary;
  summary.FirstMs = std::max(fromMs, link.Changes.front().TimeMs);
  summary.LastMs = std::min(toMs, link.FEndMs);
  for (size_t i = 0; i < link.Changes.size(); ++i) {
    const int64_t startMs = std::max(link.Changes[i].TimeMs, fromMs);
    const int64_t endMs =
        std::min(i + 1 < link.Changes.size() ? link.Changes[i + 1].TimeMs : link.FEndMs, toMs);
    AddSegment(summary, link.Changes[i].State, startMs, endMs);
    if (link.Changes[i].TimeMs >= fromMs && link.Changes[i].TimeMs <= toMs)
      summary.LastChangeMs = link.Changes[i].TimeMs;
  }
  for (const TOutage& outage : link.Outages) {
    if (outage.EndMs < fromMs || outage.StartMs > toMs) continue;
    ++summary.Outages;
    summary.LongestMs = std::max(summary.LongestMs,
                                 std::min(outage.EndMs, toMs) - std::max(outage.StartMs, fromMs));
  }
  return summary;
}

}  // namespace history
