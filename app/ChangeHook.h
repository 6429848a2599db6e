// A command run on each change of the link's state and on each caught
// failure (VORLIND_EXEC): what it is told, and the queue that runs one
// command at a time beside the probes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Exception.h"

class TMonitorEnvironment;

/// The environment variables of the setting.
inline constexpr const char* ExecVariable = "VORLIND_EXEC";
inline constexpr const char* ExecTimeoutVariable = "VORLIND_EXEC_TIMEOUT";

/// What one line tells the command.
struct TChangeFacts {
  std::string State;  ///< "Up", "Down" or "Failure"
  std::string Target;
  std::string Address;    ///< empty for a failure
  double LineTime = 0.0;  ///< the local date-time of the line
  int32_t UtcOffsetMinutes = 0;
  int64_t ProbeMs = -1;  ///< the probe's Time=; -1 for a failure
  int64_t DeltaMs = -1;  ///< how long the previous state lasted; -1 for a failure
  int16_t Sequence = 0;  ///< of the line's syslog message
  int32_t MessageId = 0;
  std::string HostName;
  std::string FailureMessage;  ///< a failure's
  std::string ReportFile;      ///< a failure's report, without folder
};

/// The command's environment variables ("NAME=value"), all of them on
/// every run, those that do not apply empty.
std::vector<std::string> ChangeVariables(const TChangeFacts& facts);

/// "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM" (ISO 8601, local time with its offset).
std::string IsoDateTime(double dateTime, int32_t utcOffsetMinutes);

/// The whole number of seconds from lowest to highest that the text gives
/// in decimal digits alone; 0 when it gives none.
uint32_t ParseWholeSeconds(const std::string& text, uint32_t lowest, uint32_t highest);

/// The time-out in seconds that the text gives: a whole number from 1 to
/// 86400; 0 when the text is none.
uint32_t ParseExecTimeout(const std::string& text);

/// The commands of the changes, one at a time, in the order of the changes.
/// The program has one thread: the probe loop serves the queue at each
/// change and failure and every HookPollMs of its pause (see ProbeSeries),
/// where it reaps the command that ended, ends the one past its time-out and
/// starts the next.
class TChangeHook {
 public:
  /// Changes that wait while a command runs; a further one drops the oldest.
  static constexpr size_t QueueBound = 16;
  static constexpr uint32_t DefaultTimeoutS = 30;
  static constexpr uint32_t HookPollMs = 100;

  TChangeHook() = default;
  TChangeHook(const TChangeHook&) = delete;
  TChangeHook& operator=(const TChangeHook&) = delete;
  /// Ends a command that still runs, with its group.
  ~TChangeHook();

  /// Reads the setting through env, which then starts, watches and ends
  /// the commands and outlives the hook; returns what to tell of a time-out
  /// that cannot be read (the default then holds), else empty text.
  std::string Configure(TMonitorEnvironment& env);
  bool Enabled() const { return FEnv != nullptr; }
  /// A command runs or waits.
  bool Busy() const { return FChild != 0 || !FWaiting.empty(); }

  /// Queues a run with the variables, named by label in its failures;
  /// returns what to tell when the queue begins to drop, else empty text.
  std::string Offer(std::vector<std::string> variables, std::string label);

  /// What a turn of the queue found.
  struct TServed {
    std::vector<TFailureText> Failures;
    std::string Notice;  ///< how many were dropped, once the queue is empty
  };
  TServed Serve(double steadyNow);

 private:
  struct TRun {
    std::vector<std::string> Variables;
    std::string Label;
  };
  void CheckRunning(double steadyNow, TServed& served);
  void StartNext(double steadyNow, TServed& served);
  std::string Described(const std::string& what) const;

  TMonitorEnvironment* FEnv = nullptr;
  std::string FCommand;
  uint32_t FTimeoutS = DefaultTimeoutS;
  std::vector<TRun> FWaiting;  ///< oldest first; a deque would take memory while empty
  platform::TChildId FChild = 0;
  std::string FRunningLabel;
  double FDeadline = 0.0;  ///< steady reading
  size_t FDropped = 0;     ///< in this burst
};

struct TConsoleState;

/// Reads the setting at start-up, telling a time-out that cannot be read.
void ApplyExecSetting(TConsoleState& state, TMonitorEnvironment& env);

/// Hands a change or a probe's failure to the command and serves the queue.
void OfferChange(TConsoleState& state, TMonitorEnvironment& env, const TChangeFacts& facts);

/// Serves the queue, reporting each failed command as a caught failure.
void ServeChangeHook(TConsoleState& state, TMonitorEnvironment& env);

/// The pause, in slices while a command runs or waits, serving the queue
/// after each; a plain pause otherwise.
void PauseServingChangeHook(TConsoleState& state, TMonitorEnvironment& env, uint32_t milliseconds);

/// At the end of the series: waits until every queued command has run.
void FinishChangeHook(TConsoleState& state, TMonitorEnvironment& env);
