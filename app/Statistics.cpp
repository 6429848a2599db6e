// The ping statistics and the last-resort failure handler.
#include <new>

#include "DateTime.h"
#include "Formats.h"
#include "LinkMonitor.h"
#include "MessageForms.h"

namespace {

constexpr int32_t StepStatistics = 1700;

std::string Milliseconds(double days) { return FormatGrouped(days * MillisecondsPerDay, 0); }

// Min, max and average over the probes that got an echo reply.
void WriteRoundTrips(const TConsoleState& state, TMonitorEnvironment& env) {
  if (state.Received == 0) return;
  const double average = state.TotalRoundTrip / static_cast<double>(state.Received);
  WriteLine(env, "Approximate round trip time in milli-seconds:");
  WriteLine(env, "    Minimum = " + Milliseconds(state.MinRoundTrip) + "ms, Maxiumum = " +
                     Milliseconds(state.MaxRoundTrip) + "ms, Average = " + Milliseconds(average) +
                     "ms");
}

// Without memory for the record the report is left out; the lines of the
// last handler need none, so the user is still told.
void SaveFatalReport(const TConsoleState& state, TMonitorEnvironment& env,
                     const TFailureText& failure) {
  try {
    env.SaveReport(MainFailureRec(state, failure));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

void WriteStatistics(TConsoleState& state, TMonitorEnvironment& env) {
  state.LogRec.Trace = StepStatistics;
  WriteLine(env, "");
  env.SetColour(ColourStatistics);
  const double loss = 100.0 * static_cast<double>(state.Lost) / static_cast<double>(state.Sent);
  WriteLine(env, std::string(MessageForms::StatisticsStart) + state.Target + ":");
  WriteLine(env, "    Packets: Sent = " + IntToStr(state.Sent) + ", Received = " +
                     IntToStr(state.Received) + ", Lost = " + IntToStr(state.Lost) + " (" +
                     FormatGrouped(loss, 2) + "% loss)");
  WriteRoundTrips(state, env);
  env.SetColour(ColourNormal);
}

void ReportFatalError(const TConsoleState& state, TMonitorEnvironment& env,
                      const TFailureText& failure) {
  SaveFatalReport(state, env, failure);
  WriteLine(env, "Exception!");
  WriteLine(env, {failure.Message, " LogRec.Trace=", IntToStr(state.LogRec.Trace)});
  WriteLine(env, "Try running as admin.");
  WriteLine(env, ProgramVersion);
}
