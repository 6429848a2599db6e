// The environment of a real run: the system's console, sockets, files,
// commands and figures, and the clock that main gives.
#include <cstdlib>
#include <random>

#include "IdException.h"
#include "IdStack.h"
#include "LinkMonitor.h"
#include "Platform.h"
#include "Syslog.h"

namespace {

// A base for the run's stamps that another run started in the same
// millisecond is unlikely to share; without a random source the stamps are
// the ticks themselves, as they always were.
uint32_t RandomStampBase() {
  // Both the construction of std::random_device and the call on it can throw, so one handler
  // covers the two and turns either failure into base 0.
  try {
    return std::random_device()();
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

// The stamp base is drawn once for the environment, and Echo hands the same FStamps and FClock to
// each client it makes.
TSystemEnvironment::TSystemEnvironment(platform::TClock& clock)
    : FClock(clock), FStamps(RandomStampBase()) {}

// Every probe gets a client of its own, which is gone when the call returns; the status is
// returned by value and outlives it. Failures thrown by the client are not caught here and reach
// the caller.
TReplyStatus TSystemEnvironment::Echo(const std::string& host, const std::string& data) {
  TIdIcmpClient client(FStamps, FClock);
  client.Host = host;
  client.EchoOnce(data, 0);
  return client.LastReply();
}

void TSystemEnvironment::SetColour(uint16_t attributes) { platform::SetTextColour(attributes); }

void TSystemEnvironment::Write(std::string_view text) { platform::WriteStdOut(text); }

std::string TSystemEnvironment::ComputerName() { return platform::ComputerName(); }

platform::TMemoryFigures TSystemEnvironment::MemoryFigures() { return platform::MemoryFigures(); }

void TSystemEnvironment::SoundTone(uint32_t frequency, uint32_t durationMs) {
  platform::SoundTone(frequency, durationMs);
}

void TSystemEnvironment::PostSyslog(const tSyslogRec& record) { PostSyslogMsg(record, ""); }

// The leading :: picks the free function. Without it the name would find this member again, and
// the call would recurse without end.
void TSystemEnvironment::KeepStopMessage(const tSyslogRec& record) { ::KeepStopMessage(record); }

// The second argument, the start of a failure line that Announce passes, is not used by this
// environment.
void TSystemEnvironment::Broadcast(const std::string& data, const std::string&) {
  SendSyslogDatagram(data);
}

std::string TSystemEnvironment::SaveReport(const tExceptionRec& record) {
  std::string fileName;
  SaveExceptionRecAsXML(record, fileName);
  return fileName;
}

// Only the outcome of the look-up counts, and the address is dropped. Just EIdSocketError means
// "does not resolve"; another exception passes through to the caller.
bool TSystemEnvironment::Resolves(const std::string& host) {
  try {
    TIdStack().ResolveHost(host);
    return true;
  } catch (const EIdSocketError&) {
    return false;
  }
}

// getenv returns null for an unset variable, and a std::string must not be built from null. Unset
// and empty therefore look the same to callers, which take both as "not configured".
std::string TSystemEnvironment::Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// An empty result means success, which is what UpdateTextfile tests; otherwise it is the system's
// error text, shown to the user as the reason.
std::string TSystemEnvironment::ReplaceFile(const std::string& path, const std::string& text) {
  const platform::TWriteOutcome outcome =
      platform::WriteWholeFile(path, text, platform::TPlacing::Replace);
  if (outcome.Outcome == platform::TCreateOutcome::Created) return "";
  return platform::SystemErrorText(outcome.Error);
}

platform::TChildId TSystemEnvironment::StartCommand(const std::string& command,
                                                    const std::vector<std::string>& variables,
                                                    std::string& problem) {
  return platform::StartShellCommand(command, variables, problem);
}

platform::TChildStatus TSystemEnvironment::PollCommand(platform::TChildId child) {
  return platform::PollChild(child);
}

platform::TChildStatus TSystemEnvironment::EndCommand(platform::TChildId child) {
  return platform::EndChild(child);
}
