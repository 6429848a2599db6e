// A name server for tests, on UDP port 53 of 127.0.0.1 in the namespace it
// runs in, that answers from the names it is given and, like some
// middleboxes and old servers, may never answer AAAA queries, or, like a
// server that has died behind a port still open, none at all.
//
// Usage: dns_responder [--a NAME=IPV4]... [--aaaa NAME=IPV6]... [--drop-aaaa]
//                      [--silent] [--tally-file PATH] [--ready-file PATH]
//                      [--exit-after MS]
//
//   --a, --aaaa        a record of the name (compared without regard to case)
//   --drop-aaaa        an AAAA query for a name without an AAAA record gets no
//                      answer at all
//   --silent           no query gets an answer (each is still counted)
//   --tally-file PATH  rewritten after every query, as "A N AAAA M OTHER K":
//                      the queries seen so far of each type
//   --ready-file PATH  created once the socket is open
//   --exit-after MS    ends after that long (default 600000)
//
// A query for a name that has records of the other type only gets an empty
// answer (no data); one for an unknown name gets "no such name".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "IcmpTool.h"

namespace {

const char* const UsageText =
    "usage: dns_responder [--a NAME=IPV4]... [--aaaa NAME=IPV6]... [--drop-aaaa] [--silent] "
    "[--tally-file PATH] [--ready-file PATH] [--exit-after MS]";

constexpr uint16_t TypeA = 1, TypeAAAA = 28;
constexpr uint8_t NoSuchName = 3;

struct TOptions {
  std::map<std::string, std::vector<uint8_t>> A, AAAA;  // names in lower case
  bool bDropAAAA = false;
  bool bSilent = false;
  std::string TallyFile, ReadyFile;
  long ExitAfterMs = 600000;
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// NAME=ADDRESS into the records of the family.
void AddRecord(const std::string& text, int family,
               std::map<std::string, std::vector<uint8_t>>& records) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) icmptool::Usage(UsageText);
  std::vector<uint8_t> address(family == AF_INET ? 4 : 16);
  if (inet_pton(family, text.c_str() + equals + 1, address.data()) != 1) icmptool::Usage(UsageText);
  records[Lower(text.substr(0, equals))] = address;
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--drop-aaaa" || name == "--silent") {
      (name == "--silent" ? options.bSilent : options.bDropAAAA) = true;
      continue;
    }
    if (i + 1 >= argc) icmptool::Usage(UsageText);
    const char* value = argv[++i];
    if (name == "--a")
      AddRecord(value, AF_INET, options.A);
    else if (name == "--aaaa")
      AddRecord(value, AF_INET6, options.AAAA);
    else if (name == "--tally-file")
      options.TallyFile = value;
    else if (name == "--ready-file")
      options.ReadyFile = value;
    else if (name == "--exit-after")
      options.ExitAfterMs = icmptool::ParseNumber(value, 1, UsageText);
    else
      icmptool::Usage(UsageText);
  }
  return options;
}

// The question of a query: the name as dotted text, its type, and where the
// question ends; false when the query is none we can read.
struct TQuestion {
  std::string Name;
  uint16_t Type = 0;
  size_t End = 0;
};

bool ReadQuestion(const uint8_t* query, size_t size, TQuestion& question) {
  if (size < 12 || (query[2] & 0x80) != 0 || query[4] != 0 || query[5] != 1) return false;
  size_t at = 12;
  while (at < size && query[at] != 0) {
    const size_t length = query[at];
    if (length > 63 || at + 1 + length >= size) return false;
    if (!question.Name.empty()) question.Name += '.';
    question.Name.append(reinterpret_cast<const char*>(query) + at + 1, length);
    at += 1 + length;
  }
  if (at + 5 > size) return false;
  question.Type = static_cast<uint16_t>(query[at + 1] << 8 | query[at + 2]);
  question.End = at + 5;
  question.Name = Lower(question.Name);
  return true;
}

// The answer: the query's header and question, with one record or none.
std::vector<uint8_t> Answer(const uint8_t* query, const TQuestion& question,
                            const std::vector<uint8_t>* address, uint8_t code) {
  std::vector<uint8_t> answer(query, query + question.End);
  answer[2] = static_cast<uint8_t>(0x84 | (query[2] & 0x01));  // a response, authoritative, RD
  answer[3] = static_cast<uint8_t>(0x80 | code);               // recursion available
  std::fill(answer.begin() + 6, answer.begin() + 12, 0);       // no other sections
  if (!address) return answer;
  answer[7] = 1;
  const uint8_t record[] = {0xC0, 12, 0, static_cast<uint8_t>(question.Type),  0, 1, 0, 0,
                            0,    60, 0, static_cast<uint8_t>(address->size())};
  answer.insert(answer.end(), record, record + sizeof record);
  answer.insert(answer.end(), address->begin(), address->end());
  return answer;
}

class TResponder {
 public:
  explicit TResponder(TOptions options) : FOptions(std::move(options)) {}

  void Run() {
    const int fd = OpenSocket();
    const long long end = icmptool::NowMs() + FOptions.ExitAfterMs;
    for (long long now; (now = icmptool::NowMs()) < end;) {
      pollfd watch{fd, POLLIN, 0};
      if (poll(&watch, 1, static_cast<int>(std::min(end - now, 1000LL))) > 0) Serve(fd);
    }
  }

 private:
  int OpenSocket() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(53);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      std::perror("dns_responder: socket");
      std::exit(1);
    }
    if (!FOptions.ReadyFile.empty()) std::ofstream(FOptions.ReadyFile) << "ready\n";
    return fd;
  }

  void Serve(int fd) {
    uint8_t query[512];
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t n =
        recvfrom(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    TQuestion question;
    if (n <= 0 || !ReadQuestion(query, static_cast<size_t>(n), question)) return;
    Count(question.Type);
    std::vector<uint8_t> answer;
    if (!Respond(query, question, answer)) return;
    sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromSize);
  }

  // False when the query gets no answer.
  bool Respond(const uint8_t* query, const TQuestion& question, std::vector<uint8_t>& answer) {
    if (FOptions.bSilent) return false;
    const auto a = FOptions.A.find(question.Name);
    const auto aaaa = FOptions.AAAA.find(question.Name);
    const bool bKnown = a != FOptions.A.end() || aaaa != FOptions.AAAA.end();
    const std::vector<uint8_t>* address = nullptr;
    if (question.Type == TypeA && a != FOptions.A.end()) address = &a->second;
    if (question.Type == TypeAAAA && aaaa != FOptions.AAAA.end()) address = &aaaa->second;
    if (question.Type == TypeAAAA && !address && FOptions.bDropAAAA) return false;
    answer = Answer(query, question, address, bKnown ? 0 : NoSuchName);
    return true;
  }

  void Count(uint16_t type) {
    ++(type == TypeA ? FA : type == TypeAAAA ? FAAAA : FOther);
    if (FOptions.TallyFile.empty()) return;
    const std::string temporary = FOptions.TallyFile + ".new";
    std::ofstream(temporary) << "A " << FA << " AAAA " << FAAAA << " OTHER " << FOther << "\n";
    std::rename(temporary.c_str(), FOptions.TallyFile.c_str());
  }

  const TOptions FOptions;
  long FA = 0, FAAAA = 0, FOther = 0;
};

}  // namespace

int main(int argc, char** argv) {
  TResponder(ParseOptions(argc, argv)).Run();
  return 0;
}
