// Micro-benchmarks of the pure functions: the checksum, the request, the
// classification of received datagrams, the syslog line, the duration text
// and the report text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "IdIcmpClient.h"
#include "LinkMonitor.h"
#include "ReportParts.h"
#include "Syslog.h"
#include "Zelk32.h"

namespace {

constexpr uint16_t Identifier = 0x1234;
constexpr uint16_t Sequence = 3489;
constexpr uint32_t Stamp = 0x01020304;
constexpr uint8_t Target[4] = {198, 51, 100, 2};
// The classification benchmarks look for this exchange. EchoReply writes the same sequence and
// stamp, so a datagram made with Identifier agrees with the key, and one made with another
// identifier differs from it in that field alone.
constexpr TEchoKey Key{Identifier, Sequence, Stamp, Target};
constexpr double MillisecondsPerDay = 86400000.0;

struct TDatagram {
  uint8_t Bytes[IcmpBufferSize] = {};
  int Size = 0;
};

// An IPv4 header of 20 bytes from 198.51.100.2 to 198.51.100.2 with
// time-to-live 64, followed by an ICMP message.
TDatagram WithIpHeader(const uint8_t* icmp, int icmpSize) {
  TDatagram d;
  // 0x45 is IP version 4 with a header of 5 words of 4 bytes, which is why the ICMP message starts
  // at byte 20. Byte 9 is the protocol, 1 for ICMP. The header fields not set here stay zero, and
  // 20 + icmpSize must fit in Bytes, as the copy does not check it.
  d.Bytes[0] = 0x45;
  d.Bytes[8] = 64;
  d.Bytes[9] = 1;
  const uint8_t source[4] = {198, 51, 100, 2};
  std::memcpy(d.Bytes + 12, source, 4);
  std::memcpy(d.Bytes + 16, Target, 4);
  std::memcpy(d.Bytes + 20, icmp, static_cast<size_t>(icmpSize));
  d.Size = 20 + icmpSize;
  return d;
}

TDatagram EchoReply(uint16_t identifier) {
  uint8_t request[EchoRequestSize];
  WriteEchoRequest(request, identifier, Sequence, Stamp, std::string(ProbeData));
  // Type 0 makes the request an echo reply; the rest stays as WriteEchoRequest left it.
  request[0] = 0;
  return WithIpHeader(request, EchoRequestSize);
}

// A time-exceeded message quoting our request with its IP header.
TDatagram TimeExceeded() {
  const TDatagram quoted = EchoReply(Identifier);
  // Type 11, code 0, in a header of 8 bytes; the quoted datagram follows it.
  uint8_t icmp[8 + IcmpBufferSize] = {11, 0};
  std::memcpy(icmp + 8, quoted.Bytes, static_cast<size_t>(quoted.Size));
  // The quoted ICMP type sits after 8 bytes of outer ICMP header and 20 of quoted IP header.
  // EchoReply had set it to 0; a router quotes what we sent, so it becomes 8, an echo request,
  // again.
  icmp[8 + 20] = 8;
  return WithIpHeader(icmp, 8 + quoted.Size);
}

void BM_InternetChecksum(benchmark::State& state) {
  uint8_t request[EchoRequestSize];
  WriteEchoRequest(request, Identifier, Sequence, 12345, std::string(ProbeData));
  for (auto _ : state) benchmark::DoNotOptimize(InternetChecksum(request, EchoRequestSize));
}
BENCHMARK(BM_InternetChecksum);

void BM_BuildEchoRequest(benchmark::State& state) {
  // Made before the loop, so that building the string is not timed.
  const std::string data(ProbeData);
  uint8_t request[IcmpBufferSize];
  uint32_t ticks = 0;
  for (auto _ : state) {
    // The stamp changes on every pass, so that no two successive requests are the same.
    WriteEchoRequest(request, Identifier, Sequence, ++ticks, data);
    benchmark::DoNotOptimize(request);
  }
}
BENCHMARK(BM_BuildEchoRequest);

void ClassifyLoop(benchmark::State& state, const TDatagram& datagram) {
  // One result serves all passes, which keeps its construction out of the measured time.
  TReplyStatus result;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ClassifyDatagram(datagram.Bytes, datagram.Size, Key, result));
  }
}

void BM_ClassifyDatagram_OwnReply(benchmark::State& state) {
  ClassifyLoop(state, EchoReply(Identifier));
}
BENCHMARK(BM_ClassifyDatagram_OwnReply);

void BM_ClassifyDatagram_ForeignReply(benchmark::State& state) {
  // 0x1235 instead of 0x1234: an answer to some other process's ping.
  ClassifyLoop(state, EchoReply(Identifier + 1));
}
BENCHMARK(BM_ClassifyDatagram_ForeignReply);

void BM_ClassifyDatagram_TimeExceeded(benchmark::State& state) {
  ClassifyLoop(state, TimeExceeded());
}
BENCHMARK(BM_ClassifyDatagram_TimeExceeded);

void BM_SyslogLine(benchmark::State& state) {
  tSyslogRec record;
  record.ID = 20000;
  record.Msg = "198.51.100.2 is Up. Bytes Rx=72. Time=0ms. Link change delta=12s.";
  int16_t sequence = 0;
  for (auto _ : state) {
    sequence = NextSyslogSeq(sequence);
    benchmark::DoNotOptimize(SyslogLine(record, "VORLIND", "vorlind-test", sequence));
  }
}
BENCHMARK(BM_SyslogLine);

void BM_DurationToStr(benchmark::State& state) {
  // One day, hour, minute and second: 90,061,000 ms / 86,400,000 = about 1.04237 days, so each of
  // these four units has something to write.
  const double days = (86400000.0 + 3600000.0 + 60000.0 + 1000.0) / MillisecondsPerDay;
  for (auto _ : state) benchmark::DoNotOptimize(DurationToStr(true, days));
}
BENCHMARK(BM_DurationToStr);

void BM_ExceptionReportText(benchmark::State& state) {
  tExceptionRec record;
  record.Function = "main()";
  record.ClassName = "EIdSocketError";
  // The line break inside the message gives the report a text of two lines to handle.
  record.Message = "Socket Error # 11001\r\nHost not found.";
  record.Trace = 800;
  record.Notes = "clinet.host='no-such-host.example'";
  tGlobalSettings settings;
  settings.SelfName = "VORLIND";
  settings.Version = ProgramVersion;
  settings.HostName = "vorlind-test";
  tMachineUpTime upTime;
  upTime.Text = "1w2d03h04m05s";
  tMemoryStatus memory;
  memory.TotalVirtual = 140737488351232;
  memory.AvailVirtual = 140737400000000;
  memory.AvailVirtualPct = 99.99;
  const double dateTime = 46044.6;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ExceptionReportText(record, settings, dateTime, upTime, memory));
  }
}
BENCHMARK(BM_ExceptionReportText);

}  // namespace

BENCHMARK_MAIN();
