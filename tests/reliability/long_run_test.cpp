// A continuous series of 100,000 probes with every line shown, driven by a
// simulated clock and scripted echo outcomes, over the real syslog poster,
// broadcast and exception report. The link flaps, fails now and then, stays
// down for three days and comes back; the run ends with a socket that
// cannot be allocated. Every printed line is checked against a model of its
// own, every syslog datagram's sequence number on the wire, and the
// process's memory and descriptors at the start and the end.
#include <dirent.h>
#include <malloc.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "DateTime.h"
#include "FakeClock.h"
#include "LinkMonitor.h"
#include "MonitorProcess.h"

namespace reliability {
namespace {

constexpr int64_t Probes = 100000;
// A Down stretch of 32,401 probes of 8 s each: from its first probe to its
// last is exactly three days.
constexpr int64_t DownFrom = 60001, DownTo = 92401;
constexpr int64_t UpMs = 8, DownMs = 5000, PauseMs = 3000;
constexpr int64_t WallStartMs = 10 * 3600000;  // the run starts at 10:00:00
// Memory is compared from here on, once every path (failures and reports
// included) has run and touched what it needs.
constexpr int64_t WarmUp = 10000;
const std::string Target = "198.51.100.2";
const std::string LookupFailure = "Socket Error # 11001\r\nHost not found.";
const std::string NoSocket = "Cannot allocate socket.";

DECLARE_EXCEPTION_CLASS(EScriptedFailure, Exception);

enum class TStep { Up, Down, LookupFails, NoSocket };

TStep StepOf(int64_t probe) {
  if (probe > Probes) return TStep::NoSocket;
  if (probe >= DownFrom) return probe <= DownTo ? TStep::Down : TStep::Up;
  if (probe % 10000 == 5000) return TStep::LookupFails;
  if (probe == DownFrom - 1) return TStep::Up;
  return probe * 7919 % 23 < 14 ? TStep::Up : TStep::Down;  // runs of one to a dozen
}

std::string Two(int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The link change delta as whole units, the leading zero units left out; a
// tenth of a second short of a second counts as that second. Durations are
// multiples of 8 ms plus whole seconds, so none lies on that edge.
std::string DeltaText(int64_t ms) {
  const int64_t s = (ms + 100) / 1000;
  const int64_t units[5] = {s / 604800, s / 86400 % 7, s / 3600 % 24, s / 60 % 60, s % 60};
  std::string text;
  for (int i = 0; i < 5; ++i) {
    if (units[i] == 0 && text.empty()) continue;
    text += (i < 2 ? std::to_string(units[i]) : Two(units[i])) + "wdhms"[i];
  }
  return text.empty() ? "0s" : text;
}

std::string TimeOfDay(int64_t ms) {
  const int64_t s = (WallStartMs + ms) / 1000 % 86400;
  return Two(s / 3600) + ":" + Two(s / 60 % 60) + ":" + Two(s % 60);
}

int64_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmRSS:" && status >> word) return std::stoll(word);
  return -1;
}

int OpenDescriptors() {
  DIR* fds = opendir("/proc/self/fd");
  int count = 0;
  while (readdir(fds)) ++count;
  closedir(fds);
  return count - 3;  // ".", ".." and the listing's own
}

struct TFigures {
  int64_t ResidentKiB = 0;
  int64_t HeapInUse = 0;  // bytes that the allocator has handed out
  int Descriptors = 0;
};

// The simulated surroundings of the run and the expectations about it.
class TLongRun final : public TMonitorEnvironment {
 public:
  explicit TLongRun(const TWorkDir& dir) { GlobalSettings.ExceptionFolder = dir.Path() + "/"; }

  platform::TClock& Clock() override { return RunClock; }
  TReplyStatus Echo(const std::string& host, const std::string&) override { return Probed(host); }
  void SetColour(uint16_t) override {}
  std::string ComputerName() override { return platform::ComputerName(); }
  platform::TMemoryFigures MemoryFigures() override { return platform::MemoryFigures(); }
  void SoundTone(uint32_t, uint32_t) override {}
  void PostSyslog(const tSyslogRec& record) override { PostSyslogMsg(record, ""); }
  void Broadcast(const std::string& data, const std::string& callingFunction) override {
    BroadcastUDPPacket(data, 514, 0, callingFunction);
  }
  std::string SaveReport(const tExceptionRec& record) override {
    std::string fileName;
    SaveExceptionRecAsXML(record, fileName);
    return fileName;
  }
  bool Resolves(const std::string&) override { return true; }
  std::string Setting(const char*) override { return ""; }
  std::string ReplaceFile(const std::string&, const std::string&) override { return ""; }
  platform::TChildId StartCommand(const std::string&, const std::vector<std::string>&,
                                  std::string&) override {
    return 0;
  }
  platform::TChildStatus PollCommand(platform::TChildId) override { return {}; }
  platform::TChildStatus EndCommand(platform::TChildId) override { return {}; }

  // Each syslog datagram carries the next number of the sequence, which
  // wraps from 32767 to 0.
  void CheckSyslog() {
    for (const TDatagram& datagram : Syslog.Collect(0)) {
      if (datagram.Data.rfind("<", 0) != 0) continue;  // the announcement
      ++Datagrams;
      const size_t at = datagram.Data.find("VORLIND:");
      const int sequence = at == std::string::npos ? -1 : std::stoi(datagram.Data.substr(at + 8, 5));
      if (sequence != NextSequence) ++SequenceErrors;
      if (Wraps == 0 && (sequence == 32767 || sequence == 0)) AtWrap += datagram.Data + "\n";
      if (sequence == 0) ++Wraps;
      NextSequence = NextSequence == 32767 ? 0 : NextSequence + 1;
    }
  }

  TFigures AtStart, AfterWarmUp, AtEnd;
  int64_t Ups = 0, Downs = 0, Failures = 0, LinesChecked = 0, ExtraWrites = 0, Mismatches = 0;
  std::string FirstMismatch, Tail, ThreeDaysDown, BackAfterThreeDays;
  int Wraps = 0, Datagrams = 0, SequenceErrors = 0;
  std::string AtWrap;  // the datagrams numbered 32767 and 00000, the first time

 private:
  TReplyStatus Probed(const std::string& host) {
    ++Probe;
    CheckSyslog();
    if (Probe == 1) AtStart = Measure();
    if (Probe == WarmUp) AfterWarmUp = Measure();
    if (Probe == Probes + 1) AtEnd = Measure();
    if (host != Target) NoteMismatch("host " + host);
    const TStep step = StepOf(Probe);
    if (step == TStep::LookupFails || step == TStep::NoSocket) return Fail(step);
    const bool bUp = step == TStep::Up;
    RunClock.Advance(bUp ? UpMs : DownMs);
    Expected = TimeOfDay(Ms()) + " " + StateLine(bUp) + "\r\n";
    TReplyStatus reply;
    reply.Outcome = bUp ? eoReply : eoNoReply;
    reply.ByteCount = bUp ? 72 : 0;
    return reply;
  }

  TReplyStatus Fail(TStep step) {
    ++Failures;
    const std::string& message = step == TStep::NoSocket ? NoSocket : LookupFailure;
    Expected = "main():800 " + message + "\r\n";
    throw EScriptedFailure(message);
  }

  // The model of the link state: a first probe or a change is a change; the
  // delta runs from the last change to now.
  std::string StateLine(bool bUp) {
    const bool bChange = bFirst || bUp != bLinkUp;
    const std::string line = Target + " is " + (bUp ? "Up. Bytes Rx=72" : "Down") +
                             ". Time=" + (bUp ? "8" : "5,000") +
                             "ms. Link change delta=" + DeltaText(Ms() - LastChangeMs) + ".";
    if (bChange) LastChangeMs = Ms();
    bFirst = false;
    bLinkUp = bUp;
    ++(bUp ? Ups : Downs);
    if (Probe == DownTo) ThreeDaysDown = line;
    if (Probe == DownTo + 1) BackAfterThreeDays = line;
    return line;
  }

  void Write(std::string_view text) override {
    if (Probe > Probes && Expected.empty()) {
      Tail += text;
    } else if (!Expected.empty()) {
      ++LinesChecked;
      if (text != Expected) NoteMismatch(std::string(text) + " instead of " + Expected);
      Expected.clear();
    } else if (Probe > 0) {
      ++ExtraWrites;
    }
  }

  TFigures Measure() const {
    return {ResidentKiB(), static_cast<int64_t>(mallinfo2().uordblks), OpenDescriptors()};
  }

  void NoteMismatch(const std::string& what) {
    if (Mismatches++ == 0) FirstMismatch = "probe " + std::to_string(Probe) + ": " + what;
  }

  // Millions of pauses: moved over, not recorded.
  struct TRunClock final : TFakeClock {
    void Sleep(uint32_t milliseconds) override { Advance(milliseconds); }
  } RunClock;
  int64_t Ms() const { return static_cast<int64_t>(RunClock.ElapsedMs); }
  int64_t Probe = 0;
  bool bFirst = true, bLinkUp = false;
  int64_t LastChangeMs = 0;
  std::string Expected;
  int NextSequence = 1;
  TUdpListener Syslog{514};
};

std::string Loss(int64_t lost, int64_t sent) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", 100.0 * static_cast<double>(lost) / sent);
  return text;
}

TEST(LongRun, HundredThousandProbesOfAFlappingLink) {
  const TWorkDir dir;
  TLongRun run(dir);
  EXPECT_EQ(RunLinkMonitor({Target, "-t", "-s"}, run), 0);
  run.CheckSyslog();

  EXPECT_EQ(run.Mismatches, 0) << run.FirstMismatch;
  EXPECT_EQ(run.LinesChecked, Probes + 1);
  EXPECT_EQ(run.ExtraWrites, 0);
  EXPECT_EQ(run.Failures, 7);
  EXPECT_EQ(run.ThreeDaysDown, Target + " is Down. Time=5,000ms. Link change delta=3d00h00m00s.");
  EXPECT_EQ(run.BackAfterThreeDays,
            Target + " is Up. Bytes Rx=72. Time=8ms. Link change delta=3d00h00m03s.");
  EXPECT_EQ(run.Tail, "\r\nPing statistics for " + Target + ":\r\n    Packets: Sent = 100001, " +
                          "Received = " + std::to_string(run.Ups) + ", Lost = " +
                          std::to_string(run.Downs) + " (" + Loss(run.Downs, Probes + 1) +
                          "% loss)\r\nApproximate round trip time in milli-seconds:\r\n"
                          "    Minimum = 8ms, Maxiumum = 8ms, Average = 8ms\r\n");

  // The start message, a state line per completed probe, for each failure
  // its post and the report's notice, and the stop message.
  EXPECT_EQ(run.Datagrams, 1 + run.Ups + run.Downs + 2 * run.Failures + 1);
  EXPECT_EQ(run.SequenceErrors, 0);
  EXPECT_EQ(run.Wraps, 3);
  EXPECT_TRUE(Matches(run.AtWrap, R"(<\d>VORLIND:32767 [^\n]+\n<\d>VORLIND:00000 [^\n]+\n)"))
      << run.AtWrap;
  EXPECT_EQ(dir.ReportFiles().size(), 7u);
  EXPECT_EQ(GlobalSettings.CallDepth, 0);

  for (const auto& [when, f] : {std::pair{"at the start", run.AtStart},
                                {"after 10,000 probes", run.AfterWarmUp}, {"at the end", run.AtEnd}}) {
    std::cout << when << ": resident " << f.ResidentKiB << " KiB, heap in use "
              << f.HeapInUse << " bytes, open descriptors " << f.Descriptors << "\n";
  }
  EXPECT_EQ(run.AtEnd.Descriptors, run.AtStart.Descriptors);
  EXPECT_EQ(run.AfterWarmUp.Descriptors, run.AtStart.Descriptors);
#ifndef VORLIND_SANITIZED
  EXPECT_LE(run.AtEnd.ResidentKiB, run.AtStart.ResidentKiB + 1024);
  EXPECT_LE(run.AtEnd.ResidentKiB, run.AfterWarmUp.ResidentKiB + 128);
  EXPECT_LE(run.AtEnd.HeapInUse, run.AfterWarmUp.HeapInUse + 4096);
#endif
}

}  // namespace
}  // namespace reliability
