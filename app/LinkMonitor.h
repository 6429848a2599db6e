// The console program: start-up and command line, the probe series with its
// link-state bookkeeping, the statistics and the last-resort failure handler.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "ChangeHook.h"
#include "Clock.h"
#include "Exception.h"
#include "IdIcmpClient.h"
#include "LibraryEnvironment.h"
#include "ProgramVersion.h"
#include "TextfileExport.h"
#include "Zelk32.h"

/// The data text of every echo request: the digits 1 to 9 and 0, 96 characters.
inline const std::string ProbeData =
    "123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"
    "123456";

/// Console attributes: normal, up, down and failures, statistics.
inline constexpr uint16_t ColourNormal = 7;
inline constexpr uint16_t ColourUp = 10;
inline constexpr uint16_t ColourDown = 12;
inline constexpr uint16_t ColourStatistics = 14;

/// What a run takes from outside, as small operations: what the library
/// takes (the clock, for the date-time of what shows a moment, the steady
/// clock of every duration and the pause; the console; the computer's name,
/// ...), and the echo exchange, the network senders, the report, the
/// settings, files and commands. The run puts it in force as the library's
/// environment, so that the program and the library read one clock and
/// write one console. The program runs on the system's (TSystemEnvironment);
/// tests give a fake.
class TMonitorEnvironment : public TLibraryEnvironment {
 public:
  /// One echo exchange with a new client, released before it returns.
  virtual TReplyStatus Echo(const std::string& host, const std::string& data) = 0;
  virtual void SetColour(uint16_t attributes) = 0;
  /// Posts a syslog message: broadcast, or to the syslog server of the settings.
  virtual void PostSyslog(const tSyslogRec& record) = 0;
  /// Keeps the stop message ready to be posted when a request to stop ends
  /// the run, numbered after the last message posted; posting it lets it go.
  /// The system's does (KeepStopMessage of zelk32); a fake may keep nothing.
  virtual void KeepStopMessage(const tSyslogRec&) {}
  /// Sends a plain datagram the way syslog messages go.
  virtual void Broadcast(const std::string& data, const std::string& callingFunction) = 0;
  /// Writes the report; returns its file name, without the folder.
  virtual std::string SaveReport(const tExceptionRec& record) = 0;
  /// Whether a host name or dotted address stands for an IPv4 address now.
  virtual bool Resolves(const std::string& host) = 0;
  /// The value of the environment variable name (VORLIND_SYSLOG,
  /// VORLIND_TEXTFILE, ...), empty when it is not set; the run reads each
  /// once, at its start.
  virtual std::string Setting(const char* name) = 0;
  /// Replaces the file of the path with the text whole; empty when done,
  /// else the system's reason.
  virtual std::string ReplaceFile(const std::string& path, const std::string& text) = 0;
  /// Starts, watches and ends a command, as platform::StartShellCommand,
  /// PollChild and EndChild do.
  virtual platform::TChildId StartCommand(const std::string& command,
                                          const std::vector<std::string>& variables,
                                          std::string& problem) = 0;
  virtual platform::TChildStatus PollCommand(platform::TChildId child) = 0;
  virtual platform::TChildStatus EndCommand(platform::TChildId child) = 0;
};

/// The environment variable that names the syslog server.
inline constexpr const char* SyslogServerVariable = "VORLIND_SYSLOG";

/// The environment variable of the mark interval, and the seconds it may give.
inline constexpr const char* MarkVariable = "VORLIND_MARK";
inline constexpr uint32_t ShortestMarkS = 10, LongestMarkS = 86400;

/// The system's: its console, sockets, files, commands, environment
/// variables, name, memory figures and tones, and the clock it is given.
class TSystemEnvironment final : public TMonitorEnvironment {
 public:
  /// Reads time through clock, which outlives the environment.
  explicit TSystemEnvironment(platform::TClock& clock);

  platform::TClock& Clock() override { return FClock; }
  TReplyStatus Echo(const std::string& host, const std::string& data) override;
  void SetColour(uint16_t attributes) override;
  void Write(std::string_view text) override;
  std::string ComputerName() override;
  platform::TMemoryFigures MemoryFigures() override;
  void SoundTone(uint32_t frequency, uint32_t durationMs) override;
  void PostSyslog(const tSyslogRec& record) override;
  void KeepStopMessage(const tSyslogRec& record) override;
  void Broadcast(const std::string& data, const std::string& callingFunction) override;
  std::string SaveReport(const tExceptionRec& record) override;
  bool Resolves(const std::string& host) override;
  std::string Setting(const char* name) override;
  std::string ReplaceFile(const std::string& path, const std::string& text) override;
  platform::TChildId StartCommand(const std::string& command,
                                  const std::vector<std::string>& variables,
                                  std::string& problem) override;
  platform::TChildStatus PollCommand(platform::TChildId child) override;
  platform::TChildStatus EndCommand(platform::TChildId child) override;

 private:
  platform::TClock& FClock;
  /// One run's requests never share a stamp, though each has a client of
  /// its own, and another run's requests seldom do.
  TEchoStamps FStamps;
};

/// What the series knows of the link before a probe.
struct TLinkState {
  bool bFirstProbe = true;
  bool bLinkUp = false;
  double LastChangeTime = 0.0;  ///< steady reading of the last change
};

/// What one completed echo exchange showed.
struct TProbeResult {
  bool bUp = false;
  int32_t ByteCount = 0;
  double Duration = 0.0;  ///< in days
};

/// What one probe leads to: the link state to remember, and the state line,
/// which is printed and posted when bPrintLine is set.
struct TProbeObservation {
  TLinkState Link;
  bool bPrintLine = false;
  bool bChange = false;   ///< the first probe, or a change of state
  std::string StateLine;  ///< without the time of day
  int32_t SyslogId = 0;   ///< 20000 for Up, 0 for Down
  int64_t ProbeMs = 0;    ///< the line's Time=
  int64_t DeltaMs = 0;    ///< the line's link change delta
};

/// The state of one run, shared by start-up, probe series and statistics.
/// Durations are taken from the steady clock, so that none jumps when the
/// wall clock is changed.
struct TConsoleState {
  tLogRec LogRec;
  tSyslogRec SyslogRec;
  tExceptionRec ExceptionRec;
  std::string Target;
  bool bContinuous = false;
  bool bShowAll = false;
  TLinkState Link;
  int64_t Sent = 0;
  int64_t Received = 0;
  int64_t Lost = 0;
  double MinRoundTrip = 999999.0;
  double MaxRoundTrip = 0.0;
  double TotalRoundTrip = 0.0;
  TTextfileExport Textfile;
  TChangeHook Hook;
  /// Seconds of silence after which a mark is posted; 0: no marks.
  uint32_t MarkSeconds = 0;
  double LastPostTime = 0.0;  ///< steady reading of the last message posted
  bool bStopDue = false;      ///< the start was posted, the stop not yet
};

/// The observation of a probe that ended at the steady reading now. A first
/// probe and every change of state are printed, every probe with bShowAll;
/// the line's link change delta runs from the last change before this probe.
TProbeObservation ObserveProbe(const TLinkState& before, const TProbeResult& probe,
                               const std::string& target, bool bShowAll, double now);

/// A failure caught by the program, as its reports carry it: the Notes of
/// the run's record, the program's label and the step number of the moment.
tExceptionRec MainFailureRec(const TConsoleState& state, const TFailureText& failure);

/// What a caught failure left: the sequence number of its syslog message
/// and its report's file name.
struct TReportedFailure {
  int16_t Sequence = 0;
  std::string ReportFile;
};

/// A caught failure's line, syslog message and report, at the step of the
/// moment.
TReportedFailure ReportCaughtFailure(TConsoleState& state, TMonitorEnvironment& env,
                                     const TFailureText& failure);

/// A whole run with the arguments after the program name, with env in force
/// as the library's environment throughout. Returns the exit code, which is
/// 0 on every path.
int RunLinkMonitor(const std::vector<std::string>& args, TMonitorEnvironment& env);

/// Sets the options from the arguments: "-t" and "-s" in any letter case and
/// place; the first other argument is the target, and later ones are
/// ignored. True when the usage text is due: no target, a target that
/// begins with "-", or any argument that holds "?" or is "-h" or "--help".
bool ExamineCommandLine(TConsoleState& state, const std::vector<std::string>& args);

/// Probes until the series ends.
void RunProbeSeries(TConsoleState& state, TMonitorEnvironment& env);

/// Posts the run's syslog record, and keeps its time for the marks.
void PostMessage(TConsoleState& state, TMonitorEnvironment& env);

/// Posts the stop message, once a run, when the start was posted.
void PostStopMessage(TConsoleState& state, TMonitorEnvironment& env);

/// The mark interval that the text gives: a whole number of seconds from
/// ShortestMarkS to LongestMarkS; 0 when the text is none.
uint32_t ParseMarkInterval(const std::string& text);

/// The pause between probes, serving the command queue; a mark is posted
/// whenever one falls due in it: the state is known and nothing was posted
/// for MarkSeconds.
void PauseBetweenProbes(TConsoleState& state, TMonitorEnvironment& env, uint32_t milliseconds);

/// The ping statistics, with the round-trip block when a probe got a reply.
void WriteStatistics(TConsoleState& state, TMonitorEnvironment& env);

/// The last handler: reports the failure and tells the user.
void ReportFatalError(const TConsoleState& state, TMonitorEnvironment& env,
                      const TFailureText& failure);

/// The first file of the link's state for Prometheus, before the first
/// probe, when the environment names a folder for it.
void StartTextfile(TConsoleState& state, TMonitorEnvironment& env);

/// The file after a completed probe of the address, whose line shows lineTime.
void ExportProbe(TConsoleState& state, TMonitorEnvironment& env, const TProbeResult& probe,
                 const TProbeObservation& seen, const std::string& address, double lineTime);

/// The file after a failed probe.
void ExportFailure(TConsoleState& state, TMonitorEnvironment& env);

/// Writes text and a CR LF line end.
void WriteLine(TMonitorEnvironment& env, std::string_view text);

/// Writes the pieces and a CR LF line end, in one write while there is
/// memory to join them.
void WriteLine(TMonitorEnvironment& env, std::initializer_list<std::string_view> pieces);
