// A run of the console program against fakes: scripted echo outcomes, a
// clock that moves only when the program waits, and a transcript of the console.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "LinkMonitor.h"

/// One scripted echo exchange: its outcome and how long it takes, or the
/// failure it raises.
struct TScriptedEcho {
  TEchoOutcome Outcome = eoReply;
  int DurationMs = 1;
  std::string FailureMessage;  ///< non-empty: the exchange raises this
};

inline TScriptedEcho Up(int ms = 1) { return {eoReply, ms, ""}; }
inline TScriptedEcho Down(int ms = 5000) { return {eoNoReply, ms, ""}; }
inline TScriptedEcho Fails(const std::string& message) { return {eoReply, 0, message}; }

DECLARE_EXCEPTION_CLASS(EFakeFailure, Exception);

/// The commands of VORLIND_EXEC in a test; none is started unless a test
/// gives its own.
struct TFakeCommands {
  virtual ~TFakeCommands() = default;
  virtual platform::TChildId Start(const std::string& command,
                                   const std::vector<std::string>& variables,
                                   std::string& problem) = 0;
  virtual platform::TChildStatus Poll(platform::TChildId child) = 0;
  virtual platform::TChildStatus End(platform::TChildId child) = 0;
};

class TFakeEnvironment : public TMonitorEnvironment {
 public:
  platform::TClock& Clock() override { return FakeClock; }
  TReplyStatus Echo(const std::string& host, const std::string&) override { return Scripted(host); }
  void SetColour(uint16_t colour) override { Transcript += "<" + std::to_string(colour) + ">"; }
  void Write(std::string_view text) override {
    if (FailWriteContaining && std::string(text).find(FailWriteContaining) != std::string::npos)
      throw EFakeFailure("Write failed");
    Transcript += text;
  }
  std::string ComputerName() override { return HostName; }
  platform::TMemoryFigures MemoryFigures() override { return {}; }
  void SoundTone(uint32_t, uint32_t) override {}
  void PostSyslog(const tSyslogRec& record) override { Posts.push_back(record); }
  void Broadcast(const std::string& data, const std::string& label) override {
    Broadcasts.push_back({data, label});
  }
  std::string SaveReport(const tExceptionRec& record) override {
    Reports.push_back(record);
    return "E!VORLIND-" + std::to_string(Reports.size()) + ".xml";
  }
  /// Every host resolves but names in ".invalid".
  bool Resolves(const std::string& host) override {
    return host.size() < 8 || host.compare(host.size() - 8, 8, ".invalid") != 0;
  }
  std::string Setting(const char* name) override {
    const auto found = Settings.find(name);
    return found == Settings.end() ? "" : found->second;
  }
  std::string ReplaceFile(const std::string& path, const std::string& text) override {
    if (FileFailure.empty()) FileWrites.push_back({path, text});
    return FileFailure;
  }
  platform::TChildId StartCommand(const std::string& command,
                                  const std::vector<std::string>& variables,
                                  std::string& problem) override {
    return Commands->Start(command, variables, problem);
  }
  platform::TChildStatus PollCommand(platform::TChildId child) override {
    return Commands->Poll(child);
  }
  platform::TChildStatus EndCommand(platform::TChildId child) override {
    return Commands->End(child);
  }

  int Run(const std::vector<std::string>& args) { return RunLinkMonitor(args, *this); }

  /// The console lines, colour markers included, without line ends.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = Transcript.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(Transcript.substr(start, end - start));
    return lines;
  }

  /// The computer's name.
  std::string HostName = "fake-host";
  /// The environment variables of the run, by name.
  std::map<std::string, std::string> Settings;
  /// Set by a test whose run starts commands.
  TFakeCommands* Commands = nullptr;
  std::deque<TScriptedEcho> Script;
  std::vector<std::string> EchoHosts;
  /// The address every exchange gives as the one it probed.
  std::string EchoAddress = "10.0.0.1";
  /// Called during each exchange, after half its time has passed.
  std::function<void(int probe)> DuringEcho;
  TFakeClock FakeClock;
  std::string Transcript;
  std::vector<tSyslogRec> Posts;
  std::vector<std::pair<std::string, std::string>> Broadcasts;
  std::vector<tExceptionRec> Reports;
  const char* FailWriteContaining = nullptr;
  /// The files replaced, in turn, with their texts.
  std::vector<std::pair<std::string, std::string>> FileWrites;
  /// Not empty: a file cannot be replaced, for this reason.
  std::string FileFailure;

 private:
  TReplyStatus Scripted(const std::string& host) {
    EchoHosts.push_back(host);
    const TScriptedEcho step = Script.empty() ? Up() : Script.front();
    if (!Script.empty()) Script.pop_front();
    FakeClock.Advance(step.DurationMs / 2.0);
    if (DuringEcho) DuringEcho(static_cast<int>(EchoHosts.size()));
    FakeClock.Advance(step.DurationMs / 2.0);
    if (!step.FailureMessage.empty()) throw EFakeFailure(step.FailureMessage);
    TReplyStatus reply;
    reply.Outcome = step.Outcome;
    reply.ByteCount = step.Outcome == eoReply ? 72 : 0;
    reply.TargetAddress = EchoAddress;
    return reply;
  }
};
