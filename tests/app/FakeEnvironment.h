// A run of the console program against fakes: scripted echo outcomes, a
// clock that moves only when the program waits, and a transcript of the console.
#pragma once

#include <deque>
#include <functional>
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

class TFakeEnvironment {
 public:
  TFakeEnvironment() {
    Env.Clock = &Clock;
    Env.Echo = [this](const std::string& host, const std::string&) { return Echo(host); };
    Env.SetColour = [this](uint16_t colour) { Transcript += "<" + std::to_string(colour) + ">"; };
    Env.Write = [this](std::string_view text) {
      if (FailWriteContaining && std::string(text).find(FailWriteContaining) != std::string::npos)
        throw EFakeFailure("Write failed");
      Transcript += text;
    };
    Env.PostSyslog = [this](const tSyslogRec& record) { Posts.push_back(record); };
    Env.Broadcast = [this](const std::string& data, const std::string& label) {
      Broadcasts.push_back({data, label});
    };
    Env.SaveReport = [this](const tExceptionRec& record) {
      Reports.push_back(record);
      return "E!VORLIND-" + std::to_string(Reports.size()) + ".xml";
    };
    Env.Resolves = [](const std::string& host) {
      return host.size() < 8 || host.compare(host.size() - 8, 8, ".invalid") != 0;
    };
    Env.ReplaceFile = [this](const std::string& path, const std::string& text) {
      if (FileFailure.empty()) FileWrites.push_back({path, text});
      return FileFailure;
    };
  }

  int Run(const std::vector<std::string>& args) { return RunLinkMonitor(args, Env); }

  /// The console lines, colour markers included, without line ends.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = Transcript.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(Transcript.substr(start, end - start));
    return lines;
  }

  /// Every host resolves but names in ".invalid".
  TMonitorEnvironment Env;
  std::deque<TScriptedEcho> Script;
  std::vector<std::string> EchoHosts;
  /// The address every exchange gives as the one it probed.
  std::string EchoAddress = "10.0.0.1";
  /// Called during each exchange, after half its time has passed.
  std::function<void(int probe)> DuringEcho;
  TFakeClock Clock;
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
  TReplyStatus Echo(const std::string& host) {
    EchoHosts.push_back(host);
    const TScriptedEcho step = Script.empty() ? Up() : Script.front();
    if (!Script.empty()) Script.pop_front();
    Clock.Advance(step.DurationMs / 2.0);
    if (DuringEcho) DuringEcho(static_cast<int>(EchoHosts.size()));
    Clock.Advance(step.DurationMs / 2.0);
    if (!step.FailureMessage.empty()) throw EFakeFailure(step.FailureMessage);
    TReplyStatus reply;
    reply.Outcome = step.Outcome;
    reply.ByteCount = step.Outcome == eoReply ? 72 : 0;
    reply.TargetAddress = EchoAddress;
    return reply;
  }
};
