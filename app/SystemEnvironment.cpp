// The environment of a real run: the system's clock, console and sockets.
#include <cstdlib>
#include <memory>
#include <random>

#include "IdException.h"
#include "IdStack.h"
#include "LinkMonitor.h"
#include "Platform.h"

namespace {

TReplyStatus EchoWithNewClient(TEchoStamps& stamps, platform::TClock& clock,
                               const std::string& host, const std::string& data) {
  TIdIcmpClient client(stamps, clock);
  client.Host = host;
  client.EchoOnce(data, 0);
  return client.LastReply();
}

// A base for the run's stamps that another run started in the same
// millisecond is unlikely to share; without a random source the stamps are
// the ticks themselves, as they always were.
uint32_t RandomStampBase() {
  try {
    return std::random_device()();
  } catch (const std::exception&) {
    return 0;
  }
}

bool ResolvesToIPv4(const std::string& host) {
  try {
    TIdStack().ResolveHost(host);
    return true;
  } catch (const EIdSocketError&) {
    return false;
  }
}

void SetConsoleColour(uint16_t attributes) { platform::SetTextColour(attributes); }

std::string ReplaceWholeFile(const std::string& path, const std::string& text) {
  const platform::TWriteOutcome outcome =
      platform::WriteWholeFile(path, text, platform::TPlacing::Replace);
  if (outcome.Outcome == platform::TCreateOutcome::Created) return "";
  return platform::SystemErrorText(outcome.Error);
}

}  // namespace

TMonitorEnvironment SystemEnvironment() {
  TMonitorEnvironment env;
  env.Clock = &platform::SystemClock();
  // One run's requests never share a stamp, though each has a client of its
  // own, and another run's requests seldom do.
  env.Echo = [stamps = std::make_shared<TEchoStamps>(RandomStampBase()),
              clock = env.Clock](const std::string& host, const std::string& data) {
    return EchoWithNewClient(*stamps, *clock, host, data);
  };
  env.SetColour = SetConsoleColour;
  env.Write = platform::WriteStdOut;
  env.PostSyslog = [](const tSyslogRec& record) { PostSyslogMsg(record, ""); };
  env.Broadcast = [](const std::string& data, const std::string&) { SendSyslogDatagram(data); };
  env.SaveReport = [](const tExceptionRec& record) {
    std::string fileName;
    SaveExceptionRecAsXML(record, fileName);
    return fileName;
  };
  env.Resolves = ResolvesToIPv4;
  const char* syslogServer = std::getenv(SyslogServerVariable);
  env.SyslogServer = syslogServer ? syslogServer : "";
  const char* textfileFolder = std::getenv(TextfileFolderVariable);
  env.TextfileFolder = textfileFolder ? textfileFolder : "";
  env.ReplaceFile = ReplaceWholeFile;
  env.Exec = SystemCommandEnvironment();
  return env;
}
