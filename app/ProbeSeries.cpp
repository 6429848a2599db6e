// The probe series and the link-state bookkeeping. LogRec.Trace carries the
// step number of the moment, which failure lines and reports show.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "DateTime.h"
#include "Formats.h"
#include "LinkMonitor.h"
#include "MessageForms.h"
#include "Rounding.h"

namespace {

constexpr uint32_t ProbePauseMs = 3000;

// The steps of a probe.
constexpr int32_t StepProbeStart = 700;
constexpr int32_t StepEchoExchange = 800;
constexpr int32_t StepProbeMeasured = 900;
constexpr int32_t StepClientReleased = 1010;  // the echo client goes with the exchange
constexpr int32_t StepObserve = 1100;
constexpr int32_t StepShowLine = 1200;
constexpr int32_t StepPause = 1600;

std::string BuildStateLine(const std::string& target, const TProbeResult& probe,
                           double sinceLastChange) {
  using namespace MessageForms;
  return target + std::string(StateIs) +
         BooleanTStr(probe.bUp, std::string(UpState) + IntToStr(probe.ByteCount),
                     std::string(DownState)) +
         std::string(FieldsApart) + std::string(TimeField) +
         FormatGrouped(probe.Duration * MillisecondsPerDay, 0) + std::string(DeltaField) +
         DurationToStr(true, sinceLastChange) + std::string(StateEnd);
}

int64_t WholeMilliseconds(double days) {
  return static_cast<int64_t>(RoundHalfAwayFromZero(days * MillisecondsPerDay));
}

// What the command of a change is told of its line.
void OfferStateChange(TConsoleState& state, TMonitorEnvironment& env, const TProbeObservation& seen,
                      double lineTime, const std::string& address) {
  if (!seen.bChange || !state.Hook.Enabled()) return;
  OfferChange(state, env,
              {seen.Link.bLinkUp ? "Up" : "Down", state.Target, address, lineTime,
               env.Clock().UtcOffsetSeconds() / 60, seen.ProbeMs, seen.DeltaMs,
               GlobalSettings.SyslogSeq, seen.SyslogId, GlobalSettings.HostName, "", ""});
}

// The link state is remembered before the line is shown, so that a failure
// while it is shown does not make the next probe a change once more.
void ShowObservation(TConsoleState& state, TMonitorEnvironment& env, const TProbeObservation& seen,
                     double lineTime, const std::string& address) {
  state.Link = seen.Link;
  if (!seen.bPrintLine) return;
  const bool bUp = seen.Link.bLinkUp;
  env.SetColour(bUp ? ColourUp : ColourDown);
  WriteLine(env, FormatTimeOfDay(lineTime) + " " + seen.StateLine);
  env.SetColour(ColourNormal);
  state.SyslogRec.ID = seen.SyslogId;
  state.SyslogRec.Msg = seen.StateLine;
  PostMessage(state, env);
  OfferStateChange(state, env, seen, lineTime, address);
}

// Whole milliseconds until a mark is due, rounded up; UINT32_MAX while no
// mark can be: marks are off, or no probe has completed, so the state is
// not known.
uint32_t MsUntilMark(const TConsoleState& state, TMonitorEnvironment& env) {
  if (state.MarkSeconds == 0 || state.Link.bFirstProbe) return UINT32_MAX;
  const double due = state.LastPostTime + state.MarkSeconds * 1000.0 / MillisecondsPerDay;
  const double leftMs = (due - env.Clock().SteadyNow()) * MillisecondsPerDay;
  return leftMs <= 0.0 ? 0 : static_cast<uint32_t>(std::ceil(leftMs));
}

// Syslog only: the console, the command and the file tell of changes and
// probes, and a mark is neither.
void PostMark(TConsoleState& state, TMonitorEnvironment& env) {
  const double sinceLastChange = env.Clock().SteadyNow() - state.Link.LastChangeTime;
  state.SyslogRec.ID = MessageForms::IdMark;
  state.SyslogRec.Msg =
      MessageForms::MarkMessage(state.Target, state.Link.bLinkUp,
                                DurationToStr(true, sinceLastChange), IntToStr(state.MarkSeconds));
  PostMessage(state, env);
}

void CountProbe(TConsoleState& state, const TProbeResult& probe) {
  if (!probe.bUp) {
    ++state.Lost;
    return;
  }
  ++state.Received;
  const double roundTrip = probe.Duration;
  state.MinRoundTrip = std::min(state.MinRoundTrip, roundTrip);
  state.MaxRoundTrip = std::max(state.MaxRoundTrip, roundTrip);
  state.TotalRoundTrip += roundTrip;
}

void RunProbe(TConsoleState& state, TMonitorEnvironment& env) {
  ++state.Sent;
  state.LogRec.Trace = StepProbeStart;
  const double probeStart = env.Clock().SteadyNow();
  state.LogRec.Trace = StepEchoExchange;
  state.ExceptionRec.Notes = "clinet.host='" + state.Target + "'";
  // A line's Time= is this probe's span on the steady clock, from before
  // the client is made until after it is released: it covers the look-up,
  // the socket and the whole wait. The client's own RoundTripMs is taken
  // on the 32-bit tick counter, which is coarse on Windows, and leaves the
  // client's making and release out; the statistics use the same span as
  // the lines, so the two always agree.
  const TReplyStatus reply = env.Echo(state.Target, ProbeData);
  state.LogRec.Trace = StepProbeMeasured;
  const TProbeResult probe{reply.Outcome == eoReply, reply.ByteCount,
                           env.Clock().SteadyNow() - probeStart};
  state.LogRec.Trace = StepClientReleased;
  const double now = env.Clock().SteadyNow();
  state.LogRec.Trace = StepObserve;
  const TProbeObservation seen = ObserveProbe(state.Link, probe, state.Target, state.bShowAll, now);
  state.LogRec.Trace = StepShowLine;
  // One reading for the line and for what else tells of the probe.
  const double lineTime = env.Clock().Now();
  ShowObservation(state, env, seen, lineTime, reply.TargetAddress);
  CountProbe(state, probe);
  ExportProbe(state, env, probe, seen, reply.TargetAddress, lineTime);
  state.LogRec.Trace = StepPause;
  PauseBetweenProbes(state, env, ProbePauseMs);
}

void HandleProbeFailure(TConsoleState& state, TMonitorEnvironment& env,
                        const TFailureText& failure) {
  const TReportedFailure reported = ReportCaughtFailure(state, env, failure);
  if (state.SyslogRec.Msg.find("Cannot allocate socket") != std::string::npos) {
    state.bContinuous = false;
  }
  ExportFailure(state, env);
  // After the test above: a failed command reported meanwhile has a message
  // of its own.
  if (state.Hook.Enabled()) {
    OfferChange(
        state, env,
        {"Failure", state.Target, "", env.Clock().Now(), env.Clock().UtcOffsetSeconds() / 60, -1,
         -1, reported.Sequence, MessageForms::IdProbeFailed, GlobalSettings.HostName,
         failure.Message, reported.ReportFile});
  }
}

}  // namespace

void PostMessage(TConsoleState& state, TMonitorEnvironment& env) {
  env.PostSyslog(state.SyslogRec);
  state.LastPostTime = env.Clock().SteadyNow();
}

// A mark that fell due while the probe ran is posted as the pause begins.
void PauseBetweenProbes(TConsoleState& state, TMonitorEnvironment& env, uint32_t milliseconds) {
  while (milliseconds > 0) {
    const uint32_t slice = std::min(milliseconds, MsUntilMark(state, env));
    if (slice > 0) PauseServingChangeHook(state, env, slice);
    milliseconds -= slice;
    if (MsUntilMark(state, env) == 0) PostMark(state, env);
  }
}

TReportedFailure ReportCaughtFailure(TConsoleState& state, TMonitorEnvironment& env,
                                     const TFailureText& failure) {
  env.SetColour(ColourDown);
  state.SyslogRec.ID = MessageForms::IdProbeFailed;
  state.SyslogRec.Msg = failure.Message;
  PostMessage(state, env);
  TReportedFailure reported;
  reported.Sequence = GlobalSettings.SyslogSeq;
  WriteLine(env, std::string(MessageForms::FailureLineStart) + IntToStr(state.LogRec.Trace) + " " +
                     state.SyslogRec.Msg);
  env.SetColour(ColourNormal);
  reported.ReportFile = env.SaveReport(MainFailureRec(state, failure));
  return reported;
}

TProbeObservation ObserveProbe(const TLinkState& before, const TProbeResult& probe,
                               const std::string& target, bool bShowAll, double now) {
  // A first probe is a change of state whatever it shows.
  const bool bChange = before.bFirstProbe || probe.bUp != before.bLinkUp;
  TProbeObservation seen;
  seen.Link = {false, probe.bUp, bChange ? now : before.LastChangeTime};
  seen.bPrintLine = bShowAll || bChange;
  seen.bChange = bChange;
  seen.StateLine = BuildStateLine(target, probe, now - before.LastChangeTime);
  seen.SyslogId = probe.bUp ? MessageForms::IdUp : MessageForms::IdDown;
  seen.ProbeMs = WholeMilliseconds(probe.Duration);
  seen.DeltaMs = WholeMilliseconds(now - before.LastChangeTime);
  return seen;
}

tExceptionRec MainFailureRec(const TConsoleState& state, const TFailureText& failure) {
  tExceptionRec record = state.ExceptionRec;
  record.Function = "main()";
  record.ClassName = failure.ClassName;
  record.Message = failure.Message;
  record.Trace = state.LogRec.Trace;
  record.Count = 0;
  record.FileName = GlobalSettings.ExceptionFileName;
  record.bBeep = false;
  return record;
}

void RunProbeSeries(TConsoleState& state, TMonitorEnvironment& env) {
  do {
    bool bCompleted = false;
    try {
      RunProbe(state, env);
      bCompleted = true;
    } catch (const std::exception& failure) {
      HandleProbeFailure(state, env, DescribeFailure(failure));
    }
    // A continuous series pauses after a failed probe too: a failure that
    // repeats (a name server out of reach) must not become a tight loop.
    if (!bCompleted && state.bContinuous) PauseBetweenProbes(state, env, ProbePauseMs);
  } while (state.Sent < 4 || state.bContinuous);
  FinishChangeHook(state, env);
}
