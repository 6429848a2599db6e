// icmp_responder: a test host's answers to ICMP and ICMPv6 echo requests,
// made on raw sockets so that they can be late, missing or ICMP errors.
//
// Usage:
//   icmp_responder MODE [--mode-file PATH] [--quote-bytes N] [--family 4|6|46]
//                       [--tally-file PATH] [--ready-file PATH] [--exit-after MS]
//                       [--drop-requests N,N,...] [--unreachable-requests N,N,...]
//                       [--arrivals-file PATH] [--error-delay MS]
//
// MODE, what every echo request (type 8) that arrives gets:
//   reply        an echo reply at once (type 0, the request's identifier,
//                sequence number and data unchanged)
//   delay=MS     the same echo reply MS milliseconds after the request
//   drop         nothing
//   unreachable  destination unreachable (type 3, code 1) quoting the request
//   ttl          time exceeded (type 11, code 0) quoting the request
//   redirect     redirect (type 5, code 1, the gateway being the address the
//                request was sent to) quoting the request
//   redirect-reply  the same redirect, then the echo reply, as a router that
//                forwards onto the link it heard the request on does
//   problem      parameter problem (type 12, code 0) quoting the request
// An ICMPv6 echo request (type 128) gets its echo reply (type 129) in the
// modes reply and delay=MS, and nothing in the others.
//
// Options:
//   --mode-file PATH   PATH, while it exists and holds a MODE, overrides MODE;
//                      it is read anew for every request, so a test can turn
//                      answers off and on while the responder runs
//   --quote-bytes N    an error message quotes the request's IP header and
//                      the first N bytes of its ICMP message (default: all)
//   --error-delay MS   an error message goes out MS milliseconds after the
//                      request (default 0), as from a router some way off
//   --family F         the requests answered: 4 ICMP (the default), 6 ICMPv6,
//                      46 both
//   --tally-file PATH  rewritten after every echo request that arrives, as
//                      "ICMP N ICMPv6 M": the requests seen so far of each
//   --ready-file PATH  created once the socket is open: from then on every
//                      request is seen
//   --exit-after MS    ends by itself after MS milliseconds (default 600000)
//   --drop-requests L  the ICMP echo requests of these numbers (the first to
//                      arrive being 1) get nothing, whatever the mode: a plan
//                      of outages that does not depend on how fast the test
//                      follows the requests
//   --unreachable-requests L  the requests of these numbers get destination
//                      unreachable (type 3, code 1), whatever the mode: an
//                      outage that the monitor sees at once, without waiting
//   --arrivals-file PATH  appended a line per ICMP echo request as it
//                      arrives: "N SECONDS", its number and the time of day
//                      (seconds since 1970, to the microsecond)
//
// Run it inside a network namespace of the test whose kernel does not answer
// echo requests itself (sysctl -w net.ipv4.icmp_echo_ignore_all=1, and
// net.ipv6.icmp.echo_ignore_all=1 for ICMPv6), as root.
// Answers go to the source of each request; answers still delayed when it
// ends are not sent. Exit code 0 when its time is up, 1 when the socket
// cannot be opened, 2 for a wrong command line.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>
#include <vector>

#include "IcmpTool.h"

namespace {

const char* const UsageText =
    "icmp_responder reply|delay=MS|drop|unreachable|ttl|redirect|redirect-reply|problem "
    "[--mode-file PATH] "
    "[--quote-bytes N] [--family 4|6|46] [--tally-file PATH] [--ready-file PATH] "
    "[--drop-requests N,N,...] [--unreachable-requests N,N,...] [--arrivals-file PATH] "
    "[--error-delay MS] [--exit-after MS]";

enum class TAnswer { Reply, Drop, Unreachable, Ttl, Redirect, RedirectReply, Problem };

struct TMode {
  TAnswer Answer = TAnswer::Reply;
  long DelayMs = 0;
};

bool ParseMode(const std::string& text, TMode& mode) {
  const std::string delay = "delay=";
  if (text.rfind(delay, 0) == 0 && text.size() > delay.size() &&
      text.find_first_not_of("0123456789", delay.size()) == std::string::npos) {
    mode = {TAnswer::Reply, std::atol(text.c_str() + delay.size())};
    return true;
  }
  static const std::pair<const char*, TAnswer> Names[] = {
      {"reply", TAnswer::Reply},       {"drop", TAnswer::Drop}, {"unreachable", TAnswer::Unreachable},
      {"ttl", TAnswer::Ttl},           {"redirect", TAnswer::Redirect},
      {"redirect-reply", TAnswer::RedirectReply}, {"problem", TAnswer::Problem}};
  for (const auto& [name, answer] : Names) {
    if (text == name) {
      mode = {answer, 0};
      return true;
    }
  }
  return false;
}

struct TOptions {
  TMode Mode;
  std::string ModeFile;
  std::string ReadyFile;
  std::string TallyFile;
  std::string ArrivalsFile;
  std::vector<long> DroppedRequests;
  std::vector<long> UnreachableRequests;
  bool bIcmp = true;
  bool bIcmp6 = false;
  long QuoteBytes = 65535;
  long ErrorDelayMs = 0;
  long ExitAfterMs = 600000;
};

void ParseFamily(const std::string& family, TOptions& options) {
  if (family != "4" && family != "6" && family != "46") icmptool::Usage(UsageText);
  options.bIcmp = family != "6";
  options.bIcmp6 = family != "4";
}

std::vector<long> ParseNumbers(const std::string& list) {
  std::vector<long> numbers;
  std::stringstream items(list);
  for (std::string item; std::getline(items, item, ',');)
    numbers.push_back(icmptool::ParseNumber(item.c_str(), 1, UsageText));
  return numbers;
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  if (argc < 2 || !ParseMode(argv[1], options.Mode)) icmptool::Usage(UsageText);
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) icmptool::Usage(UsageText);
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--mode-file") options.ModeFile = value;
    else if (name == "--ready-file") options.ReadyFile = value;
    else if (name == "--tally-file") options.TallyFile = value;
    else if (name == "--arrivals-file") options.ArrivalsFile = value;
    else if (name == "--drop-requests") options.DroppedRequests = ParseNumbers(value);
    else if (name == "--unreachable-requests")
      options.UnreachableRequests = ParseNumbers(value);
    else if (name == "--family") ParseFamily(value, options);
    else if (name == "--quote-bytes") options.QuoteBytes = icmptool::ParseNumber(value, 0, UsageText);
    else if (name == "--error-delay")
      options.ErrorDelayMs = icmptool::ParseNumber(value, 0, UsageText);
    else if (name == "--exit-after") options.ExitAfterMs = icmptool::ParseNumber(value, 1, UsageText);
    else icmptool::Usage(UsageText);
  }
  return options;
}

TMode CurrentMode(const TOptions& options) {
  TMode mode = options.Mode;
  if (options.ModeFile.empty()) return mode;
  std::ifstream file(options.ModeFile);
  std::string word;
  if (file >> word && ParseMode(word, mode)) return mode;
  return options.Mode;
}

constexpr uint8_t Icmp6EchoRequest = 128, Icmp6EchoReply = 129;

struct TPending {
  long long DueMs;
  std::vector<uint8_t> Message;
  sockaddr_storage To;
};

sockaddr_storage IPv4Address(const uint8_t address[4]) {
  sockaddr_storage to{};
  auto& in = reinterpret_cast<sockaddr_in&>(to);
  in.sin_family = AF_INET;
  std::memcpy(&in.sin_addr, address, 4);
  return to;
}

class TResponder {
 public:
  explicit TResponder(const TOptions& options) : FOptions(options) {}

  void Run() {
    if (FOptions.bIcmp) FSocket = icmptool::OpenRawIcmpSocket();
    if (FOptions.bIcmp6) FSocket6 = icmptool::OpenRawIcmp6Socket();
    if (!FOptions.ReadyFile.empty()) ::close(::open(FOptions.ReadyFile.c_str(), O_CREAT | O_WRONLY, 0644));
    const long long end = icmptool::NowMs() + FOptions.ExitAfterMs;
    for (long long now = icmptool::NowMs(); now < end; now = icmptool::NowMs()) {
      pollfd watch[2] = {{FSocket, POLLIN, 0}, {FSocket6, POLLIN, 0}};
      long long wait = end - now;
      if (!FPending.empty()) wait = std::min(wait, std::max(0LL, FPending.front().DueMs - now));
      if (::poll(watch, 2, static_cast<int>(wait)) > 0) {
        if (watch[0].revents & POLLIN) ReceiveOne();
        if (watch[1].revents & POLLIN) ReceiveOne6();
      }
      SendDue();
    }
  }

 private:
  void ReceiveOne() {
    uint8_t datagram[1024];
    const ssize_t n = ::recv(FSocket, datagram, sizeof datagram, 0);
    if (n <= 0) return;
    const int header = (datagram[0] & 0x0F) * 4;
    if (n < header + 8 || datagram[header] != 8) return;  // only echo requests
    Tally(FIcmpRequests);
    NoteArrival();
    if (std::count(FOptions.DroppedRequests.begin(), FOptions.DroppedRequests.end(), FIcmpRequests))
      return;
    if (std::count(FOptions.UnreachableRequests.begin(), FOptions.UnreachableRequests.end(),
                   FIcmpRequests))
      return SendError(datagram, static_cast<int>(n), header, 3, 1, nullptr);
    Answer(datagram, static_cast<int>(n), header);
  }

  // A raw ICMPv6 socket gives the message without the IPv6 header.
  void ReceiveOne6() {
    uint8_t message[1024];
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(FSocket6, message, sizeof message, 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 8 || message[0] != Icmp6EchoRequest) return;
    Tally(FIcmp6Requests);
    const TMode mode = CurrentMode(FOptions);
    if (mode.Answer != TAnswer::Reply) return;
    message[0] = Icmp6EchoReply;
    message[2] = message[3] = 0;  // the kernel's to fill in
    Queue({icmptool::NowMs() + mode.DelayMs, {message, message + n}, from});
  }

  void Tally(long& count) {
    ++count;
    if (FOptions.TallyFile.empty()) return;
    std::ofstream(FOptions.TallyFile, std::ios::trunc)
        << "ICMP " << FIcmpRequests << " ICMPv6 " << FIcmp6Requests << "\n";
  }

  void NoteArrival() {
    if (FOptions.ArrivalsFile.empty()) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char line[64];
    std::snprintf(line, sizeof line, "%ld %lld.%06ld\n", FIcmpRequests,
                  static_cast<long long>(now.tv_sec), now.tv_nsec / 1000);
    std::ofstream(FOptions.ArrivalsFile, std::ios::app) << line;
  }

  void Answer(const uint8_t* request, int n, int header) {
    const TMode mode = CurrentMode(FOptions);
    switch (mode.Answer) {
      case TAnswer::Reply: return QueueReply(request, n, header, mode.DelayMs);
      case TAnswer::Drop: return;
      case TAnswer::Unreachable: return SendError(request, n, header, 3, 1, nullptr);
      case TAnswer::Ttl: return SendError(request, n, header, 11, 0, nullptr);
      case TAnswer::Redirect: return SendError(request, n, header, 5, 1, request + 16);
      case TAnswer::RedirectReply:
        SendError(request, n, header, 5, 1, request + 16);
        return QueueReply(request, n, header, mode.DelayMs);
      case TAnswer::Problem: return SendError(request, n, header, 12, 0, nullptr);
    }
  }

  void QueueReply(const uint8_t* request, int n, int header, long delayMs) {
    TPending pending{
        icmptool::NowMs() + delayMs, {request + header, request + n}, IPv4Address(request + 12)};
    pending.Message[0] = 0;
    icmptool::PutChecksum(pending.Message.data(), static_cast<int>(pending.Message.size()));
    Queue(std::move(pending));
  }

  void Queue(TPending pending) {
    const auto later = std::upper_bound(
        FPending.begin(), FPending.end(), pending.DueMs,
        [](long long due, const TPending& other) { return due < other.DueMs; });
    FPending.insert(later, std::move(pending));
    SendDue();
  }

  void SendDue() {
    const long long now = icmptool::NowMs();
    while (!FPending.empty() && FPending.front().DueMs <= now) {
      const TPending& due = FPending.front();
      const int fd = due.To.ss_family == AF_INET6 ? FSocket6 : FSocket;
      icmptool::SendTo(fd, due.Message.data(), static_cast<int>(due.Message.size()), due.To);
      FPending.pop_front();
    }
  }

  void SendError(const uint8_t* request, int n, int header, uint8_t type, uint8_t code,
                 const uint8_t* gateway) {
    const long quoted = std::min<long>(FOptions.QuoteBytes, std::min(n - header, 512));
    std::vector<uint8_t> message(8 + header + static_cast<size_t>(quoted), 0);
    message[0] = type;
    message[1] = code;
    if (gateway) std::memcpy(&message[4], gateway, 4);
    std::memcpy(&message[8], request, static_cast<size_t>(header + quoted));
    icmptool::PutChecksum(message.data(), static_cast<int>(message.size()));
    Queue(
        {icmptool::NowMs() + FOptions.ErrorDelayMs, std::move(message), IPv4Address(request + 12)});
  }

  const TOptions FOptions;
  int FSocket = -1;  // -1: not answering that family; poll skips it
  int FSocket6 = -1;
  long FIcmpRequests = 0;
  long FIcmp6Requests = 0;
  std::deque<TPending> FPending;
};

}  // namespace

int main(int argc, char** argv) {
  TResponder(ParseOptions(argc, argv)).Run();
  return 0;
}
