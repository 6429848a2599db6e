// Start-up, the command line and the announcement of the probe series.
#include <algorithm>
#include <new>

#include "Formats.h"
#include "LinkMonitor.h"
#include "MessageForms.h"

namespace {

// The steps of start-up.
constexpr int32_t StepStartUp = 100;
constexpr int32_t StepCountersReset = 300;
constexpr int32_t StepRun = 400;
constexpr int32_t StepAnnounce = 600;

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Sets the flag of an option ("-t" or "-s", lower-cased); false for any
// other argument.
bool TakeOption(TConsoleState& state, const std::string& option) {
  if (option == "-t") {
    state.bContinuous = true;
  } else if (option == "-s") {
    state.bShowAll = true;
  } else {
    return false;
  }
  return true;
}

bool AsksForUsage(const std::string& arg) {
  const std::string lower = LowerCase(arg);
  return Contains(arg, "?") || lower == "-h" || lower == "--help";
}

// A setting that cannot be read is told once, and the messages are then
// broadcast as without it; a server whose name does not resolve at start is
// told once too, and kept, as it may resolve later. The monitoring itself
// never depends on it.
void ApplySyslogServer(TMonitorEnvironment& env) {
  GlobalSettings.SyslogHost.clear();
  GlobalSettings.SyslogPort = DefaultSyslogPort;
  const std::string setting = env.Setting(SyslogServerVariable);
  if (setting.empty()) return;
  if (ParseSyslogServer(setting, GlobalSettings.SyslogHost, GlobalSettings.SyslogPort)) {
    if (!env.Resolves(GlobalSettings.SyslogHost)) {
      WriteLine(env, std::string(SyslogServerVariable) + "=\"" + setting +
                         "\" names a host that does not resolve; "
                         "each syslog message that cannot be sent to it is reported.");
    }
    return;
  }
  WriteLine(env, std::string(SyslogServerVariable) + "=\"" + setting +
                     "\" is not host or host:port with a port from 1 to 65535; "
                     "syslog messages are broadcast.");
}

// A setting that cannot be read is told once, and no marks are posted.
void ApplyMarkSetting(TConsoleState& state, TMonitorEnvironment& env) {
  state.MarkSeconds = 0;
  const std::string setting = env.Setting(MarkVariable);
  if (setting.empty()) return;
  state.MarkSeconds = ParseMarkInterval(setting);
  if (state.MarkSeconds > 0) return;
  WriteLine(env, std::string(MarkVariable) + "=\"" + setting +
                     "\" is not a number of seconds from " + IntToStr(ShortestMarkS) + " to " +
                     IntToStr(LongestMarkS) + "; no marks are posted.");
}

void StartUp(TConsoleState& state, TMonitorEnvironment& env) {
  state.LogRec.Trace = StepStartUp;
  GlobalSettings.Version = ProgramVersion;
  env.SetColour(ColourNormal);
  WriteLine(env, "");
  WriteLine(env, VORLIND_BANNER_START VORLIND_VERSION);
  GlobalSettings.HostName = GetHostName();
  GlobalSettings.SelfName = MessageForms::Tag;
  ApplySyslogServer(env);
  ApplyExecSetting(state, env);
  ApplyMarkSetting(state, env);
  state.LogRec.Trace = StepCountersReset;
  state.Sent = 0;
  state.Lost = 0;
  state.Received = 0;
  state.MinRoundTrip = 999999.0;
  state.MaxRoundTrip = 0.0;
  state.TotalRoundTrip = 0.0;
}

void WriteUsage(TMonitorEnvironment& env) {
  WriteLine(env, "  Usage: Vorlind target_name [-t] [-s]");
  WriteLine(env, "    Options:");
  WriteLine(env, "    -t Ping the specified host until stopped.");
  WriteLine(env, "    -s Show ping statisitis.");
}

void Announce(TConsoleState& state, TMonitorEnvironment& env) {
  state.LogRec.Trace = StepAnnounce;
  state.SyslogRec.Msg = MessageForms::Announcement(state.Target, std::to_string(ProbeData.size()));
  WriteLine(env, FormatTimeOfDay(env.Clock().Now()) + " " + state.SyslogRec.Msg);
  env.Broadcast(state.SyslogRec.Msg,
                std::string(MessageForms::FailureLineStart) + IntToStr(state.LogRec.Trace));
}

tSyslogRec StopRecord() {
  tSyslogRec record;
  record.ID = MessageForms::IdStopped;
  record.Msg = MessageForms::StoppedMessage(GlobalSettings.Version);
  return record;
}

void GuardedRun(TConsoleState& state, TMonitorEnvironment& env,
                const std::vector<std::string>& args) {
  state.LogRec.Trace = StepRun;
  state.Link.LastChangeTime = env.Clock().SteadyNow();
  state.Target.clear();
  state.bContinuous = false;
  state.bShowAll = false;
  env.KeepStopMessage(StopRecord());
  state.SyslogRec.Msg = MessageForms::StartedMessage(GlobalSettings.Version);
  state.SyslogRec.ID = MessageForms::IdStarted;
  PostMessage(state, env);
  state.bStopDue = true;
  if (ExamineCommandLine(state, args)) {
    WriteUsage(env);
    return;
  }
  Announce(state, env);
  StartTextfile(state, env);
  state.Link.bFirstProbe = true;
  RunProbeSeries(state, env);
  WriteStatistics(state, env);
}

}  // namespace

void WriteLine(TMonitorEnvironment& env, std::string_view text) { WriteLine(env, {text}); }

// One write per line; when there is no memory to join the line, the pieces
// go out one by one, so that the last handler can still tell of it.
void WriteLine(TMonitorEnvironment& env, std::initializer_list<std::string_view> pieces) {
  std::string line;
  try {
    for (const std::string_view piece : pieces) line += piece;
    line += "\r\n";
  } catch (const std::bad_alloc&) {
    for (const std::string_view piece : pieces) env.Write(piece);
    env.Write("\r\n");
    return;
  }
  env.Write(line);
}

void PostStopMessage(TConsoleState& state, TMonitorEnvironment& env) {
  if (!state.bStopDue) return;
  state.bStopDue = false;
  state.SyslogRec = StopRecord();
  PostMessage(state, env);
}

uint32_t ParseMarkInterval(const std::string& text) {
  return ParseWholeSeconds(text, ShortestMarkS, LongestMarkS);
}

// No host name begins with "-": such a target is a mistyped option.
bool ExamineCommandLine(TConsoleState& state, const std::vector<std::string>& args) {
  bool bShowUsage = false;
  bool bTargetTaken = false;
  state.Target.clear();
  for (const std::string& arg : args) {
    if (TakeOption(state, LowerCase(arg))) continue;
    bShowUsage = bShowUsage || AsksForUsage(arg);
    if (!bTargetTaken) state.Target = arg;
    bTargetTaken = true;
  }
  return bShowUsage || state.Target.empty() || state.Target.front() == '-';
}

// The start-up is guarded as well: a failure there (no memory, say) ends
// the run through the last handler with exit code 0, not in std::terminate.
// When the last handler fails too, there is nothing left to tell it with.
// However the run ends, its end is posted once it has posted its start.
int RunLinkMonitor(const std::vector<std::string>& args, TMonitorEnvironment& env) {
  const TLibraryEnvironmentScope library(env);
  TConsoleState state;
  try {
    StartUp(state, env);
    GuardedRun(state, env, args);
    PostStopMessage(state, env);
  } catch (const std::exception& failure) {
    try {
      ReportFatalError(state, env, DescribeFailure(failure));
      PostStopMessage(state, env);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
