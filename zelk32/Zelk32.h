// Zelk32: the program's settings, diagnostic records and conventions, the
// exception report, the syslog and UDP senders, system queries and text
// conversions.
#pragma once

#include <cstdint>
#include <string>

// ---- Records ---------------------------------------------------------------

struct tLog {
  std::string Text1, Text2;
  int32_t Number1 = 0, Number2 = 0;
  std::string Text3;
  int32_t Number3 = 0, Number4 = 0;
};

/// The port that syslog messages go to unless a server names another.
inline constexpr int32_t DefaultSyslogPort = 514;

struct tGlobalSettings {
  std::string SelfName;
  std::string Reserved2, Reserved3;
  std::string Version;
  std::string HostName;
  int32_t Reserved6 = 0;
  std::string Reserved7;
  std::string ExceptionFileName;
  tLog Log;
  std::string Reserved10;
  int64_t Reserved11[4] = {};
  int32_t CallDepth = 0;
  int32_t Reserved13 = 0;
  std::string ExceptionFolder;
  int32_t Reserved15[3] = {};
  std::string Reserved16, Reserved17, Reserved18;
  int16_t SyslogSeq = 0;
  int32_t Reserved20 = 0;
  /// The syslog server that every message goes to by unicast, at
  /// SyslogPort; empty: messages are broadcast to DefaultSyslogPort.
  std::string SyslogHost;
  int32_t SyslogPort = DefaultSyslogPort;
  /// Whether the console has been told that a message could not be sent
  /// for want of system resources; that is told once a run.
  bool bSendShortageTold = false;
  /// Whether the console has been told that the system refuses the messages
  /// (a sandbox, a firewall); that is told once a run.
  bool bSendRefusalTold = false;
  /// Whether the console has been told that exception reports cannot be
  /// written, and not yet that they can again.
  bool bReportsUnwritableTold = false;
};

/// One caught failure, as the exception report writes it.
struct tExceptionRec {
  std::string Function;
  std::string ClassName;
  std::string Message;
  int32_t Trace = 0;
  std::string SQL;
  std::string CallingFunction;
  std::string Notes;
  std::string FileName;
  bool bBeep = false;
  int32_t Count = 0;
};

/// The trace record of one call.
struct tLogRec {
  int32_t ID = 0;
  int32_t Trace = 0;
  std::string Msg;
  std::string Reserved4, Reserved5;
  int32_t Reserved6 = 0;
  double StartTime = 0.0;
};

/// One syslog message to post.
struct tSyslogRec {
  int32_t ID = 0;
  std::string Msg;
  int32_t Port = 0;
};

struct tMachineUpTime {
  std::string Text;
  int64_t Ticks = 0;
  double Days = 0.0;
};

struct tMemoryStatus {
  uint32_t Length = 0;
  int64_t TotalPhys = 0, AvailPhys = 0, UsedPhys = 0;
  double AvailPhysPct = 0.0;
  int64_t TotalPageFile = 0, AvailPageFile = 0, UsedPageFile = 0;
  double AvailPageFilePct = 0.0;
  int64_t TotalVirtual = 0, AvailVirtual = 0, UsedVirtual = 0;
  double AvailVirtualPct = 0.0;
  bool Valid = false;
};

extern tGlobalSettings GlobalSettings;

// ---- Operations --------------------------------------------------------------

/// The computer's name (empty after a failure); also stored in HostName.
std::string GetHostName();

/// Fills the memory figures; Valid tells whether they were obtained.
void GetMemoryStatus(tMemoryStatus& status);

/// Fills the time since the system started.
void MachineUpTime(tMachineUpTime& upTime);

/// Writes text into the file, appending or replacing. 0 when written,
/// -1 for an empty text (nothing done), -5 on any failure. Reports nothing.
int32_t WriteTextFile(const std::string& text, const std::string& fileName, bool bAppend,
                      const std::string& CallingFunction);

/// Writes the XML report of the record, sounds the tones it asks for and
/// posts the notice. fileName receives the report's name without the folder.
void SaveExceptionRecAsXML(tExceptionRec record, std::string& fileName);

std::string BooleanTStr(bool bValue, const std::string& TrueText, const std::string& FalseText);

/// A duration in days as 1w2d03h04m05s; "Exception!" when it cannot be written.
std::string DurationToStr(bool bSkipLeadingZeros, double Duration);

/// Frames the record as a syslog line and sends it to Host (at the record's
/// Port, 514 when 0), or, with Host empty, as SendSyslogDatagram sends.
/// Never fails.
void PostSyslogMsg(tSyslogRec record, const std::string& Host);

/// Sends Data the way syslog messages go: by unicast to the SyslogHost of
/// GlobalSettings at its SyslogPort, or, with no SyslogHost, broadcast to
/// port 514. The result is that of the sender used.
int32_t SendSyslogDatagram(const std::string& Data);

/// Reads a syslog server setting: "host" or "host:port", host a name or a
/// dotted IPv4 address (letters, digits, '-', '_' and '.', not starting with
/// '-'), port 1 to 65535 in decimal digits, 514 when not given. False, with
/// host and port unchanged, for anything else.
bool ParseSyslogServer(const std::string& text, std::string& host, int32_t& port);

/// Sends Data to 255.255.255.255:Port once from every local IPv4 address.
/// 0 when done (also when there was nothing to send), -2 after a failure.
int32_t BroadcastUDPPacket(const std::string& Data, int32_t Port, int32_t SecondPort,
                           const std::string& CallingFunction);

/// Sends Data once to Host:Port. 0 when done, -2 after a failure.
int32_t UniticastUDPPacket(const std::string& Data, const std::string& Host, int32_t Port);
