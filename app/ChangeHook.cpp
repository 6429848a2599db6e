// The command of VORLIND_EXEC. Why no thread: the program has one, and the
// failures of a command are reported as every caught failure is, through the
// run's records and the syslog sequence, which are plain and unlocked; so the
// probe loop itself serves the queue, at each change and every HookPollMs of
// its pause. A command past its time-out is ended at the next turn, which an
// echo exchange (up to 5 s) may put off. A command's own failure is reported
// but runs no command: a command that always fails would otherwise start
// itself without end.
#include "ChangeHook.h"

#include <algorithm>
#include <cstdlib>

#include "DateTime.h"
#include "Formats.h"
#include "LinkMonitor.h"
#include "MessageForms.h"

namespace {

constexpr int32_t Decimal(std::string_view digits) {
  int32_t value = 0;
  for (const char digit : digits) value = value * 10 + (digit - '0');
  return value;
}

// The step of a failed command, as the history program knows it.
constexpr int32_t StepChangeHook = Decimal(MessageForms::CommandStep);
constexpr uint32_t LongestTimeoutS = 86400;

std::string TwoDigits(int value) { return FormatPadded(value, 2); }

std::string Variable(const char* name, const std::string& value) {
  return std::string(name) + "=" + value;
}

std::string Milliseconds(int64_t ms) { return ms < 0 ? "" : IntToStr(ms); }

std::string SecondsText(uint32_t seconds) { return IntToStr(seconds) + " s"; }

}  // namespace

std::string IsoDateTime(double dateTime, int32_t utcOffsetMinutes) {
  const TDateTimeParts t = DecodeDateTime(dateTime);
  const int32_t offset = std::abs(utcOffsetMinutes);
  return FormatPadded(t.Year, 4) + "-" + TwoDigits(t.Month) + "-" + TwoDigits(t.Day) + "T" +
         TwoDigits(t.Hour) + ":" + TwoDigits(t.Minute) + ":" + TwoDigits(t.Second) + "." +
         FormatPadded(t.Millisecond, 3) + (utcOffsetMinutes < 0 ? "-" : "+") +
         TwoDigits(offset / 60) + ":" + TwoDigits(offset % 60);
}

std::vector<std::string> ChangeVariables(const TChangeFacts& facts) {
  return {Variable("VORLIND_STATE", facts.State),
          Variable("VORLIND_TARGET", facts.Target),
          Variable("VORLIND_ADDRESS", facts.Address),
          Variable("VORLIND_TIME", IsoDateTime(facts.LineTime, facts.UtcOffsetMinutes)),
          Variable("VORLIND_PROBE_MS", Milliseconds(facts.ProbeMs)),
          Variable("VORLIND_DELTA_MS", Milliseconds(facts.DeltaMs)),
          Variable("VORLIND_SEQUENCE", FormatPadded(facts.Sequence, 5)),
          Variable("VORLIND_MESSAGE_ID", FormatPadded(facts.MessageId, 5)),
          Variable("VORLIND_HOST", facts.HostName),
          Variable("VORLIND_FAILURE", facts.FailureMessage),
          Variable("VORLIND_REPORT", facts.ReportFile)};
}

// Five digits at most: the longest that anything asks for is 86400.
uint32_t ParseWholeSeconds(const std::string& text, uint32_t lowest, uint32_t highest) {
  if (text.empty() || text.size() > 5) return 0;
  uint32_t seconds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    seconds = seconds * 10 + static_cast<uint32_t>(c - '0');
  }
  return seconds >= lowest && seconds <= highest ? seconds : 0;
}

uint32_t ParseExecTimeout(const std::string& text) {
  return ParseWholeSeconds(text, 1, LongestTimeoutS);
}

// ---- The queue -------------------------------------------------------------

TChangeHook::~TChangeHook() {
  if (FChild != 0) FEnv->EndCommand(FChild);
}

std::string TChangeHook::Configure(TMonitorEnvironment& env) {
  FCommand = env.Setting(ExecVariable);
  if (FCommand.empty()) return "";
  FEnv = &env;
  const std::string timeout = env.Setting(ExecTimeoutVariable);
  if (timeout.empty()) return "";
  const uint32_t seconds = ParseExecTimeout(timeout);
  if (seconds > 0) {
    FTimeoutS = seconds;
    return "";
  }
  return std::string(ExecTimeoutVariable) + "=\"" + timeout +
         "\" is not a number of seconds from 1 to 86400; commands are ended after " +
         SecondsText(DefaultTimeoutS) + ".";
}

// The oldest waiting change goes, so that the last command run always
// tells the link's latest state.
std::string TChangeHook::Offer(std::vector<std::string> variables, std::string label) {
  std::string notice;
  if (FWaiting.size() >= QueueBound) {
    FWaiting.erase(FWaiting.begin());
    if (FDropped++ == 0) {
      notice = "Changes come faster than the command of " + std::string(ExecVariable) +
               " ends: " + IntToStr(QueueBound) +
               " wait, and each further one drops the oldest. This is told once until none waits.";
    }
  }
  FWaiting.push_back({std::move(variables), std::move(label)});
  return notice;
}

TChangeHook::TServed TChangeHook::Serve(double steadyNow) {
  TServed served;
  if (FChild != 0) CheckRunning(steadyNow, served);
  while (FChild == 0 && !FWaiting.empty()) StartNext(steadyNow, served);
  if (FWaiting.empty() && FDropped > 0) {
    served.Notice = IntToStr(static_cast<int64_t>(FDropped)) +
                    (FDropped == 1 ? " change was" : " changes were") +
                    " dropped without running the command of " + ExecVariable + ".";
    FDropped = 0;
  }
  return served;
}

std::string TChangeHook::Described(const std::string& what) const {
  return std::string(MessageForms::CommandFailureStart) + "for " + FRunningLabel + " " + what;
}

void TChangeHook::CheckRunning(double steadyNow, TServed& served) {
  const platform::TChildStatus status = FEnv->PollCommand(FChild);
  if (status.bRunning) {
    if (steadyNow < FDeadline) return;
    FEnv->EndCommand(FChild);
    FChild = 0;
    served.Failures.push_back(
        {"ECommandFailed", Described("still ran after " + SecondsText(FTimeoutS) +
                                     "; it was ended with its process group.")});
    return;
  }
  FChild = 0;
  if (status.bExited && status.ExitCode == 0) return;
  served.Failures.push_back(
      {"ECommandFailed",
       Described(status.bExited ? "exited with code " + IntToStr(status.ExitCode) + "."
                                : "was ended by signal " + IntToStr(status.Signal) + ".")});
}

void TChangeHook::StartNext(double steadyNow, TServed& served) {
  const TRun run = std::move(FWaiting.front());
  FWaiting.erase(FWaiting.begin());
  FRunningLabel = run.Label;
  std::string problem;
  FChild = FEnv->StartCommand(FCommand, run.Variables, problem);
  FDeadline = steadyNow + FTimeoutS * 1000.0 / MillisecondsPerDay;
  if (FChild == 0) {
    served.Failures.push_back(
        {"ECommandFailed", Described("could not be started: " + problem + ".")});
  }
}

// ---- In the probe series ------------------------------------------------------

void ApplyExecSetting(TConsoleState& state, TMonitorEnvironment& env) {
  const std::string problem = state.Hook.Configure(env);
  if (!problem.empty()) WriteLine(env, problem);
}

void OfferChange(TConsoleState& state, TMonitorEnvironment& env, const TChangeFacts& facts) {
  if (!state.Hook.Enabled()) return;
  const std::string notice =
      state.Hook.Offer(ChangeVariables(facts), "message " + FormatPadded(facts.Sequence, 5));
  if (!notice.empty()) WriteLine(env, notice);
  ServeChangeHook(state, env);
}

// A failed command is reported at a step of its own, and the step of the
// moment is kept for what follows.
void ServeChangeHook(TConsoleState& state, TMonitorEnvironment& env) {
  const TChangeHook::TServed served = state.Hook.Serve(env.Clock().SteadyNow());
  const int32_t trace = state.LogRec.Trace;
  for (const TFailureText& failure : served.Failures) {
    state.LogRec.Trace = StepChangeHook;
    ReportCaughtFailure(state, env, failure);
  }
  state.LogRec.Trace = trace;
  if (!served.Notice.empty()) WriteLine(env, served.Notice);
}

void PauseServingChangeHook(TConsoleState& state, TMonitorEnvironment& env, uint32_t milliseconds) {
  while (milliseconds > 0 && state.Hook.Busy()) {
    const uint32_t slice = std::min(milliseconds, TChangeHook::HookPollMs);
    env.Clock().Sleep(slice);
    milliseconds -= slice;
    ServeChangeHook(state, env);
  }
  if (milliseconds > 0) env.Clock().Sleep(milliseconds);
}

void FinishChangeHook(TConsoleState& state, TMonitorEnvironment& env) {
  while (state.Hook.Busy()) {
    env.Clock().Sleep(TChangeHook::HookPollMs);
    ServeChangeHook(state, env);
  }
}
