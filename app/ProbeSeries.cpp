// The probe series and the link-state bookkeeping. LogRec.Trace carries the
// step number of the moment, which failure lines and reports show.
#include <algorithm>

#include "DateTime.h"
#include "Formats.h"
#include "LinkMonitor.h"

namespace {

constexpr uint32_t ProbePauseMs = 3000;

// Steps 1020 to 1080: a first probe, or any change of state, is printed.
// Returns the time the link state last changed, after this probe.
double TrackLinkState(TConsoleState& state, bool bUp, double now) {
  if (state.bFirstProbe) {
    state.LogRec.Trace = 1020;
    state.bLinkUp = !bUp;
    state.LogRec.Trace = 1030;
    state.bFirstProbe = false;
    state.LogRec.Trace = 1040;
  }
  state.bPrintLine = state.bShowAll;
  state.LogRec.Trace = 1050;
  if (bUp == state.bLinkUp) return state.LastChangeTime;
  state.LogRec.Trace = 1060;
  const double newChangeTime = now;
  state.LogRec.Trace = 1070;
  state.bLinkUp = bUp;
  state.LogRec.Trace = 1080;
  state.bPrintLine = true;
  return newChangeTime;
}

std::string BuildStateLine(const TConsoleState& state, bool bUp, int32_t byteCount, double now) {
  const double probeMs = (state.ProbeEnd - state.ProbeStart) * platform::MillisecondsPerDay;
  return state.Target + " is " +
         BooleanTStr(bUp, "Up. Bytes Rx=" + IntToStr(byteCount), "Down") + ". " + "Time=" +
         FormatGrouped(probeMs, 0) + "ms. " + "Link change delta=" +
         DurationToStr(true, now - state.LastChangeTime) + ".";
}

void ReportState(TConsoleState& state, const TMonitorEnvironment& env, bool bUp) {
  state.SyslogRec.Msg = state.StateLine;
  state.SyslogRec.ID = bUp ? 20000 : 0;
  if (!state.bPrintLine) return;
  env.SetColour(bUp ? ColourUp : ColourDown);
  WriteLine(env, FormatTimeOfDay(env.Now()) + " " + state.StateLine);
  env.SetColour(ColourNormal);
  env.PostSyslog(state.SyslogRec);
}

void CountProbe(TConsoleState& state, bool bUp) {
  if (!bUp) {
    ++state.Lost;
    return;
  }
  ++state.Received;
  const double roundTrip = state.ProbeEnd - state.ProbeStart;
  state.MinRoundTrip = std::min(state.MinRoundTrip, roundTrip);
  state.MaxRoundTrip = std::max(state.MaxRoundTrip, roundTrip);
  state.TotalRoundTrip += roundTrip;
}

void RunProbe(TConsoleState& state, const TMonitorEnvironment& env) {
  ++state.Sent;
  state.LogRec.Trace = 700;
  state.ProbeStart = env.SteadyNow();
  state.LogRec.Trace = 800;
  state.ExceptionRec.Notes = "clinet.host='" + state.Target + "'";
  const TReplyStatus reply = env.Echo(state.Target, ProbeData);
  state.LogRec.Trace = 900;
  state.ProbeEnd = env.SteadyNow();
  state.LogRec.Trace = 1000;
  const bool bUp = reply.Outcome == eoReply;
  state.LogRec.Trace = 1010;  // the echo client is released with the exchange
  const double now = env.SteadyNow();
  const double newChangeTime = TrackLinkState(state, bUp, now);
  state.LogRec.Trace = 1100;
  state.StateLine = BuildStateLine(state, bUp, reply.ByteCount, now);
  state.LogRec.Trace = 1200;
  state.LastChangeTime = newChangeTime;
  ReportState(state, env, bUp);
  state.LogRec.Trace = 1300;
  CountProbe(state, bUp);
  state.LogRec.Trace = 1400;
  state.LogRec.Trace = 1600;
  env.Sleep(ProbePauseMs);
}

void HandleProbeFailure(TConsoleState& state, const TMonitorEnvironment& env,
                        const TFailureText& failure) {
  env.SetColour(ColourDown);
  state.SyslogRec.ID = 10000;
  state.SyslogRec.Msg = failure.Message;
  env.PostSyslog(state.SyslogRec);
  WriteLine(env, "main():" + IntToStr(state.LogRec.Trace) + " " + state.SyslogRec.Msg);
  env.SetColour(ColourNormal);
  state.ExceptionRec.Function = "main()";
  state.ExceptionRec.ClassName = failure.ClassName;
  state.ExceptionRec.Message = state.SyslogRec.Msg;
  state.ExceptionRec.Trace = state.LogRec.Trace;
  state.ExceptionRec.Count = 0;
  state.ExceptionRec.FileName = GlobalSettings.ExceptionFileName;
  state.ExceptionRec.bBeep = false;
  env.SaveReport(state.ExceptionRec);
  if (state.SyslogRec.Msg.find("Cannot allocate socket") != std::string::npos) {
    state.bContinuous = false;
  }
}

}  // namespace

void RunProbeSeries(TConsoleState& state, const TMonitorEnvironment& env) {
  do {
    bool completed = false;
    try {
      RunProbe(state, env);
      completed = true;
    } catch (const std::exception& failure) {
      HandleProbeFailure(state, env, DescribeFailure(failure));
    }
    // A continuous series pauses after a failed probe too: a failure that
    // repeats (a name server out of reach) must not become a tight loop.
    if (!completed && state.bContinuous) env.Sleep(ProbePauseMs);
  } while (state.Sent < 4 || state.bContinuous);
}
