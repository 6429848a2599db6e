// Writes the seed inputs of the fuzz targets: real datagrams and ICMPv6 messages as a client
// with identifier 0x1234, sequence 3489 and stamp 0x01020304 would receive
// them (and late answers to its earlier requests), and console
// runs with ordinary and hostile targets, and stored logs of the monitor.
// Usage: fuzz_seeds DIRECTORY; the seeds go to DIRECTORY/receive,
// DIRECTORY/receive6, DIRECTORY/formatters, DIRECTORY/history and DIRECTORY/merged_input.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "IdIcmpClient.h"
#include "ProgramVersion.h"

namespace {

using TBytes = std::vector<uint8_t>;

constexpr uint16_t Identifier = 0x1234;
constexpr uint16_t Sequence = 3489;
constexpr uint32_t Stamp = 0x01020304;
// 8000 below Stamp, so 0x0101E3C4. With identifier and sequence left the same, the stamp is all
// that marks an answer as one to an earlier request.
constexpr uint32_t EarlierStamp = Stamp - 8000;

// An IPv4 header of words * 4 bytes from 192.0.2.1 with time-to-live 57;
// option bytes are no-operations.
TBytes IpHeader(int words) {
  // words must be 5 to 15: 20 bytes are copied over the start of the header, and the length field
  // has four bits beside the version. 5 gives 0x45 and 20 bytes, 15 gives 0x4F and 60 bytes, 40 of
  // them options. Total length and checksum stay 0.
  TBytes header(static_cast<size_t>(words) * 4, 1);
  const TBytes fixed{static_cast<uint8_t>(0x40 | words), 0, 0, 0, 0, 0, 0, 0, 57, 1, 0, 0,
                     192, 0, 2, 1, 198, 51, 100, 7};
  std::copy(fixed.begin(), fixed.end(), header.begin());
  return header;
}

// Builds a request first and then overwrites the type byte, so requests and replies share one
// layout. Types 0 and 8 serve the IPv4 seeds, 128 and 129 the ICMPv6 ones.
TBytes EchoMessage(uint8_t type, uint16_t sequence, uint32_t stamp = Stamp) {
  TBytes message(EchoRequestSize);
  WriteEchoRequest(message.data(), Identifier, sequence, stamp, "12345678901234567890");
  message[0] = type;
  return message;
}

TBytes Join(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// An error message quoting our request: the ICMP header, the request's IP
// header (as long as the outer one) and the request itself.
TBytes ErrorMessage(uint8_t type, int words, uint32_t stamp = Stamp) {
  // The code is 1 whatever the type. With 5 words the quoted destination lies at bytes 44 to 47 of
  // the result, the identifier at 52, the sequence at 54 and the stamp at 56 to 59; the cut
  // lengths in ReceiveSeeds are chosen around these offsets.
  const TBytes icmpHeader{type, 1, 0, 0, 0, 0, 0, 0};
  return Join({IpHeader(words), icmpHeader, IpHeader(words), EchoMessage(8, Sequence, stamp)});
}

// The destination of IpHeader, where the client's requests go.
const TBytes Target{198, 51, 100, 7};
// Differs from Target in the last byte alone, so an error message that matches in identifier and
// sequence is still about a request to somewhere else.
const TBytes OtherTarget{198, 51, 100, 8};

// Puts the 12 bytes of awaited values before the datagram, in the order in which the receive
// target reads them. keep cuts the datagram only, never these values, and a keep beyond its size
// means the whole datagram.
TBytes ReceiveSeed(const TBytes& datagram, size_t keep = SIZE_MAX, const TBytes& target = Target) {
  TFuzzWriter w;
  w.Number(Identifier, 2).Number(Sequence, 2).Number(Stamp, 4);
  w.Bytes.insert(w.Bytes.end(), target.begin(), target.end());
  w.Bytes.insert(w.Bytes.end(), datagram.begin(),
                 datagram.begin() + static_cast<long>(std::min(keep, datagram.size())));
  return w.Bytes;
}

std::vector<TBytes> ReceiveSeeds() {
  const TBytes reply = Join({IpHeader(5), EchoMessage(0, Sequence)});
  // Identifier, sequence, stamp and quoted destination all match here, so type 5 is the sole
  // reason for it to be ignored.
  const TBytes redirect = Join({IpHeader(5), {5, 1, 0, 0, 198, 51, 100, 1}, IpHeader(5),
                                EchoMessage(8, Sequence)});
  // The cuts sit on the edges of the rules. A reply of 27 bytes is one short of header plus 8 and
  // is rejected; 28 bytes pass that test but lack the stamp, so it is ignored; 32 bytes just hold
  // the stamp and end the wait. An error with the earlier stamp still ends the wait at 56 bytes,
  // where the stamp is cut off, but is ignored at 60. At 47 bytes the quoted destination lacks its
  // last byte. The empty datagram stands for no reply.
  return {ReceiveSeed(reply),
          ReceiveSeed(Join({IpHeader(5), EchoMessage(8, Sequence)})),
          ReceiveSeed(Join({IpHeader(5), EchoMessage(0, Sequence + 1)})),
          ReceiveSeed(ErrorMessage(3, 5)),
          ReceiveSeed(ErrorMessage(11, 5)),
          ReceiveSeed(redirect),
          ReceiveSeed(ErrorMessage(12, 5)),
          ReceiveSeed(Join({IpHeader(15), EchoMessage(0, Sequence)})),
          ReceiveSeed(ErrorMessage(11, 15)),
          ReceiveSeed(reply, 27),
          ReceiveSeed(reply, 28),
          ReceiveSeed(ErrorMessage(3, 5), 40),
          ReceiveSeed(Join({IpHeader(5), EchoMessage(0, Sequence, EarlierStamp)})),
          ReceiveSeed(ErrorMessage(11, 5, EarlierStamp)),
          ReceiveSeed(ErrorMessage(11, 5, EarlierStamp), 56),
          ReceiveSeed(ErrorMessage(3, 5, EarlierStamp), 60),
          ReceiveSeed(reply, 32),
          ReceiveSeed(ErrorMessage(3, 5), 56, OtherTarget),
          ReceiveSeed(ErrorMessage(3, 5), 47),
          ReceiveSeed({})};
}

// ---- ICMPv6 messages, as a raw ICMPv6 socket delivers them --------------------

const TBytes Target6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
// Ends in 10 where Target6 ends in 9, for an error message about a request to another destination.
const TBytes OtherTarget6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10};

// An error message quoting our request to Target6 behind its 40-byte IPv6
// header.
TBytes Error6(uint8_t type, uint32_t stamp = Stamp) {
  // The quoted header: version 6 in the first byte, next header 58 for ICMPv6, hop limit 64. The
  // payload length stays 0.
  TBytes ipv6Header(40, 0);
  ipv6Header[0] = 0x60;
  ipv6Header[6] = 58;
  ipv6Header[7] = 64;
  // Byte 24 of the IPv6 header is byte 32 of the message, as 8 bytes of ICMPv6 header come before
  // it. The echoed identifier then follows at 52 and the stamp at 56.
  std::copy(Target6.begin(), Target6.end(), ipv6Header.begin() + 24);
  const TBytes icmpHeader{type, 0, 0, 0, 0, 0, 0, 0};
  return Join({icmpHeader, ipv6Header, EchoMessage(128, Sequence, stamp)});
}

TBytes ReceiveSeed6(const TBytes& message, const TBytes& sender, size_t keep = SIZE_MAX,
                    const TBytes& target = Target6) {
  // The message carries no IP header of its own, so hop limit and sender travel as separate
  // fields. Together with the awaited values they make 41 bytes before the message; another order
  // would shift everything the target reads after it.
  TFuzzWriter w;
  w.Number(Identifier, 2).Number(Sequence, 2).Number(Stamp, 4);
  w.Bytes.insert(w.Bytes.end(), target.begin(), target.end());
  w.Number(64, 1);
  w.Bytes.insert(w.Bytes.end(), sender.begin(), sender.end());
  w.Bytes.insert(w.Bytes.end(), message.begin(),
                 message.begin() + static_cast<long>(std::min(keep, message.size())));
  return w.Bytes;
}

std::vector<TBytes> ReceiveSeeds6() {
  const TBytes loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const TBytes peer{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  const TBytes linkLocal{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0, 0x5e, 0xff, 0xfe, 0, 0x53, 1};
  const TBytes mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3};
  const TBytes compatible{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 1, 2, 3};
  const TBytes reply = EchoMessage(129, Sequence);
  TBytes neighbour = Error6(135);
  // Types 1 and 3 end the wait, 2 and 4 are raised as non-echo, and 134, 135 and 143 are ignored
  // as informational even though they quote our request. The cut at 59 loses the last stamp byte,
  // so the earlier stamp goes unnoticed and the wait ends; 7 bytes are too few for any message,
  // and 12 just hold an echo's stamp.
  return {ReceiveSeed6(reply, loopback),
          ReceiveSeed6(EchoMessage(128, Sequence), loopback),
          ReceiveSeed6(EchoMessage(129, Sequence + 1), peer),
          ReceiveSeed6(EchoMessage(129, Sequence, EarlierStamp), peer),
          ReceiveSeed6(Error6(1), peer),
          ReceiveSeed6(Error6(2), peer),
          ReceiveSeed6(Error6(3), linkLocal),
          ReceiveSeed6(Error6(4), linkLocal),
          ReceiveSeed6(Error6(3, EarlierStamp), peer),
          ReceiveSeed6(Error6(3, EarlierStamp), peer, 59),
          ReceiveSeed6(Error6(1), peer, 56),
          ReceiveSeed6(neighbour, linkLocal),
          ReceiveSeed6(Error6(134), linkLocal),
          ReceiveSeed6(Error6(143), linkLocal),
          ReceiveSeed6(reply, mapped),
          ReceiveSeed6(reply, compatible),
          ReceiveSeed6(reply, peer, 7),
          ReceiveSeed6(reply, peer, 12),
          ReceiveSeed6(Error6(1), peer, 56, OtherTarget6),
          ReceiveSeed6(Error6(1), peer, 47),
          ReceiveSeed6({}, loopback)};
}

// One console run: the option bits, the scripted probes with durations in units of DurationUnitMs,
// and the target text. A duration of 312 is 4992 ms.
struct TRunSeed {
  uint8_t Options;
  std::vector<std::pair<TScriptedKind, uint16_t>> Script;
  std::string Target;
};

// Writes the fields in the order given in FuzzInput.h, without any marks between them, so a field
// added or resized here must change in the reader too. A script may hold at most MaxScriptedProbes
// entries: the count is taken modulo 9, so 9 would be read as none and its probes as the fields
// that follow.
TBytes FormatterSeed(const TRunSeed& run) {
  TFuzzWriter w;
  w.Number(run.Options, 1).Number(run.Script.size(), 1);
  for (const auto& [kind, units] : run.Script) w.Number(kind, 1).Number(units, 2);
  w.Number(20000, 4).Number(32767, 2).Number(800, 4).Number(0, 4);
  // The time in seconds from 1900 is above the signed 32-bit range but fits the 4 unsigned bytes.
  // The available memory is half of the total, in line with the 50 percent after it.
  w.Number(3'973'000'000u, 4).Number(1ull << 47, 8).Number(1ull << 46, 8).Number(50, 1);
  // Eleven texts, matched to their fields by position alone. The empty one is the SQL text and
  // must stay: it still writes its length byte, and without it every later text would move up one
  // field.
  for (const char* text : {"VORLIND", VORLIND_VERSION, "vorlind-test", "main()",
                           "EIdSocketError", "Socket Error # 11001\r\nHost not found.", "",
                           "main():800", "clinet.host='<&>'", "0w0d01h02m03s",
                           "host.example is Up. Bytes Rx=72. Time=1ms. Link change delta=0s."})
    w.ShortText(text);
  // The target comes last and has no length byte, so it can be longer than the 255 bytes of a
  // short text.
  return w.Rest(run.Target).Bytes;
}

std::vector<TBytes> FormatterSeeds() {
  const std::vector<std::pair<TScriptedKind, uint16_t>> flapping{
      {skUp, 2}, {skNoReply, 312}, {skUp, 1}, {skUnreachable, 5}, {skTtlExpired, 9}, {skUp, 0}};
  const std::vector<std::pair<TScriptedKind, uint16_t>> failing{
      {skFailure, 0}, {skUp, 3}, {skFailure, 1}, {skNoReply, 312}};
  std::vector<TBytes> seeds;
  // The last text gives its length, since a plain literal would end at the zero byte. The one with
  // \xC3\xA9 mixes valid UTF-8 with a lone \xE9 and control bytes.
  for (const std::string& target : std::vector<std::string>{
           "192.0.2.1", "host.example", "%s%n%x", "", "?", "-t", "-s", "300.1.1.1",
           "line\r\nbreak", "\xC3\xA9t\xE9\x01\x7F\xFF", std::string(1000, 'a'),
           std::string("nul\0byte", 8)}) {
    // Each target runs once without options and once with both "-s" and "-t" (bits 0 and 1), which
    // makes 24 seeds from 12 targets.
    seeds.push_back(FormatterSeed({0, flapping, target}));
    seeds.push_back(FormatterSeed({3, failing, target}));
  }
  // 7 adds bit 2, the options in capitals, here with no scripted probe at all.
  seeds.push_back(FormatterSeed({7, {}, "LOCALHOST"}));
  return seeds;
}

// Ends every line with a newline, the last one included.
TBytes Lines(std::initializer_list<std::string> lines) {
  TBytes bytes;
  for (const std::string& line : lines) {
    bytes.insert(bytes.end(), line.begin(), line.end());
    bytes.push_back('\n');
  }
  return bytes;
}

// Stored logs of a monitor: a run with an outage, a failed probe and a
// restart in each receiver's form, and lines that try to mislead.
std::vector<TBytes> HistorySeeds() {
  // Stops in the middle of the seconds, so that each line adds its own last digit: at + "7" + own
  // gives 00:27:47.000000+00:00, the sender's address and the opening bracket of the priority.
  const std::string at = "2026-12-16T00:27:4";
  const std::string own = ".000000+00:00 10.0.0.1 <";
  return {
      Lines({at + "0" + own + "7>VORLIND:00001 VORLIND.EXE v1.2.3.4 Started. H=\"gw\" (ID=71001)",
             at + "0.000100+00:00 10.0.0.1 pinging 10.0.0.2 with 96 bytes of data...",
             at + "1" + own +
                 "2>VORLIND:00002 10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link "
                 "change delta=0s. H=\"gw\" (ID=20000)",
             at + "7" + own +
                 "0>VORLIND:00003 10.0.0.2 is Down. Time=5,004ms. Link change "
                 "delta=6s. H=\"gw\" (ID=00000)",
             at + "8.500000+01:00 10.0.0.1 <1>VORLIND:00004 Socket Error # "
                  "10051#015#012Network is unreachable. H=\"gw\" (ID=10000)",
             at + "9" + own +
                 "2>VORLIND:00005 10.0.0.2 is Up. Bytes Rx=72. Time=1ms. Link "
                 "change delta=2s. H=\"gw\" (ID=20000)",
             at + "9" + own + "7>VORLIND:00001 VORLIND.EXE v1.2.3.4 Started. H=\"gw\" (ID=71001)"}),
      Lines({"2026-12-16T00:27:40+00:00 10.0.0.1 VORLIND:00003 10.0.0.2 is Down. Time=5.004ms. "
             "Link change delta=11s. H=\"gw\" (ID=00000)",
             "2026-12-16T00:27:40+0000 host1 vorlind[812]: Vorlind v2026.1.22.1439",
             "2026-12-16T00:27:41+0000 host1 vorlind[812]: 00:27:41 10.0.0.2 is Up. Bytes "
             "Rx=92. Time=1ms. Link change delta=05m00s.",
             "-- Boot 0f3c3e9b1e4f4a4c8d1f0e2a3b4c5d6e --"}),
      Lines({at + "0" + own +
                 "2>VORLIND:00002 x H=\"evil\" (ID=00000) is Up. Bytes Rx=72. "
                 "Time=0ms. Link change delta=0s. H=\"g\"w\" (ID=20000)",
             at + "0" + own +
                 "2>VORLIND:00002 x is Up. Bytes Rx=1. Time=9ms. Link change "
                 "delta=y is Up. Bytes Rx=72. Time=0ms. Link change delta=7s. "
                 "H=\"gw\" (ID=20000)",
             at + "0 CET 10.0.0.1 <2>VORLIND:00002 10.0.0.2 is Up.", "\x01\x02\xff<7>"})};
}

// The merged input's: the window, where a second file starts, the text.
TBytes MergedSeed(int windowUnits, size_t second, const TBytes& text) {
  // second counts from the start of the text, not of the seed, and has to fit in 2 bytes. A
  // windowUnits of 60 means 300 s.
  TFuzzWriter writer;
  writer.Number(static_cast<uint64_t>(windowUnits), 1).Number(second, 2);
  writer.Bytes.insert(writer.Bytes.end(), text.begin(), text.end());
  return writer.Bytes;
}

// The stored logs read whole, in two files, and as a concatenation of a
// later day before an earlier one, with a swapped pair and copies.
std::vector<TBytes> MergedSeeds() {
  std::vector<TBytes> seeds;
  for (const TBytes& log : HistorySeeds()) {
    seeds.push_back(MergedSeed(60, 0, log));
    // Half the size takes no heed of line ends, so a line may be split between the two files.
    seeds.push_back(MergedSeed(1, log.size() / 2, log));
  }
  const std::string day = "2026-12-1";
  const std::string line = "T00:27:40.000000+00:00 10.0.0.1 <";
  // Every line has the same time of day, so going from the 17th to the 16th is a step back of 24
  // hours against a window of 300 s. On the 17th message 3 stands before message 2, and on the
  // 16th the line of message 2 comes twice.
  seeds.push_back(MergedSeed(
      60, 0,
      Lines({day + "7" + line + "7>VORLIND:00001 VORLIND.EXE v1.2.3.4 Started. H=\"gw\" (ID=71001)",
             day + "7" + line +
                 "0>VORLIND:00003 10.0.0.2 is Down. Time=5,004ms. Link change "
                 "delta=6s. H=\"gw\" (ID=00000)",
             day + "7" + line +
                 "2>VORLIND:00002 10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link "
                 "change delta=0s. H=\"gw\" (ID=20000)",
             day + "6" + line + "7>VORLIND:00001 VORLIND.EXE v1.2.3.4 Started. H=\"gw\" (ID=71001)",
             day + "6" + line +
                 "2>VORLIND:00002 10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link "
                 "change delta=0s. H=\"gw\" (ID=20000)",
             day + "6" + line +
                 "2>VORLIND:00002 10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link "
                 "change delta=0s. H=\"gw\" (ID=20000)",
             day + "6" + line +
                 "7>VORLIND:00003 VORLIND.EXE v1.2.3.4 Stopped. H=\"gw\" (ID=71002)"})));
  return seeds;
}

void WriteSeeds(const std::filesystem::path& folder, const std::vector<TBytes>& seeds) {
  std::filesystem::create_directories(folder);
  for (size_t i = 0; i < seeds.size(); ++i) {
    // Seeds are named by their position in the list, so a new one put in the middle renames those
    // after it. Binary mode keeps the bytes as they are where text mode would expand newlines.
    std::ofstream file(folder / ("seed-" + std::to_string(i)), std::ios::binary);
    file.write(reinterpret_cast<const char*>(seeds[i].data()),
               static_cast<std::streamsize>(seeds[i].size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIRECTORY\n");
    return 2;
  }
  // Each folder holds the layout of one target, and a seed means nothing sensible to another. The
  // history seeds are plain log text without any leading fields; the merged input's put 3 bytes
  // before the same logs.
  WriteSeeds(std::filesystem::path(argv[1]) / "receive", ReceiveSeeds());
  WriteSeeds(std::filesystem::path(argv[1]) / "receive6", ReceiveSeeds6());
  WriteSeeds(std::filesystem::path(argv[1]) / "formatters", FormatterSeeds());
  WriteSeeds(std::filesystem::path(argv[1]) / "history", HistorySeeds());
  WriteSeeds(std::filesystem::path(argv[1]) / "merged_input", MergedSeeds());
  return 0;
}
