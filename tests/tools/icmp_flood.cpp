// icmp_flood: a foreign pinger. Sends ICMP echo requests (or messages of
// another type laid out like them) with a chosen identifier and sequence
// number at a steady rate, so that a test can fill an echo client's wait
// with packets that are not its own.
//
// Usage:
//   icmp_flood ADDRESS --id N --seq N [--interval-ms MS] [--count N]
//                      [--duration-ms MS] [--data-size N] [--type N]
//
//   ADDRESS        dotted IPv4 address in 127.0.0.0/8, 192.0.2.0/24,
//                  198.51.100.0/24 or 203.0.113.0/24 (loopback and the test
//                  networks; any other address is refused)
//   --id N         identifier, 0..65535
//   --seq N        sequence number, 0..65535, the same in every request
//   --interval-ms  pause between two requests (default 10)
//   --count N      requests at most (default 100)
//   --duration-ms  ends after this time at the latest (default 5000)
//   --data-size N  data bytes after the 8-byte ICMP header, 0..512 (default 32)
//   --type N       ICMP type, 0..255 (default 8, echo request); 9 or 13, say,
//                  for router advertisements or timestamp requests
//
// Identifier and sequence number are written least significant byte first,
// as the echo client writes its own. It stops by itself after --count
// requests or --duration-ms, whichever comes first. Needs CAP_NET_RAW. Exit
// code 0 when done, 1 when the socket cannot be opened, 2 for a wrong
// command line.

#include <unistd.h>

#include <vector>

#include "IcmpTool.h"

namespace {

const char* const UsageText =
    "icmp_flood ADDRESS --id N --seq N [--interval-ms MS] [--count N] [--duration-ms MS] "
    "[--data-size N] [--type N]";

struct TOptions {
  uint8_t Address[4] = {};
  long Identifier = -1;
  long Sequence = -1;
  long IntervalMs = 10;
  long Count = 100;
  long DurationMs = 5000;
  long DataSize = 32;
  long Type = 8;
};

bool IsTestAddress(const uint8_t a[4]) {
  return a[0] == 127 || (a[0] == 192 && a[1] == 0 && a[2] == 2) ||
         (a[0] == 198 && a[1] == 51 && a[2] == 100) || (a[0] == 203 && a[1] == 0 && a[2] == 113);
}

long Number(const char* text, long minimum, long maximum) {
  const long value = icmptool::ParseNumber(text, minimum, UsageText);
  if (value > maximum) icmptool::Usage(UsageText);
  return value;
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  if (argc < 2 || inet_pton(AF_INET, argv[1], options.Address) != 1) icmptool::Usage(UsageText);
  if (!IsTestAddress(options.Address)) icmptool::Usage(UsageText);
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) icmptool::Usage(UsageText);
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--id") options.Identifier = Number(value, 0, 65535);
    else if (name == "--seq") options.Sequence = Number(value, 0, 65535);
    else if (name == "--interval-ms") options.IntervalMs = Number(value, 0, 60000);
    else if (name == "--count") options.Count = Number(value, 0, 1000000);
    else if (name == "--duration-ms") options.DurationMs = Number(value, 0, 3600000);
    else if (name == "--data-size") options.DataSize = Number(value, 0, 512);
    else if (name == "--type") options.Type = Number(value, 0, 255);
    else icmptool::Usage(UsageText);
  }
  if (options.Identifier < 0 || options.Sequence < 0) icmptool::Usage(UsageText);
  return options;
}

std::vector<uint8_t> EchoRequest(const TOptions& options) {
  std::vector<uint8_t> message(8 + static_cast<size_t>(options.DataSize), 'F');
  message[0] = static_cast<uint8_t>(options.Type);
  message[1] = 0;
  message[4] = static_cast<uint8_t>(options.Identifier);
  message[5] = static_cast<uint8_t>(options.Identifier >> 8);
  message[6] = static_cast<uint8_t>(options.Sequence);
  message[7] = static_cast<uint8_t>(options.Sequence >> 8);
  icmptool::PutChecksum(message.data(), static_cast<int>(message.size()));
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  const TOptions options = ParseOptions(argc, argv);
  const int fd = icmptool::OpenRawIcmpSocket();
  const std::vector<uint8_t> request = EchoRequest(options);
  const long long end = icmptool::NowMs() + options.DurationMs;
  for (long sent = 0; sent < options.Count && icmptool::NowMs() < end; ++sent) {
    icmptool::SendTo(fd, request.data(), static_cast<int>(request.size()), options.Address);
    ::usleep(static_cast<useconds_t>(options.IntervalMs) * 1000);
  }
  return 0;
}
