// A whole run of the console program while memory runs out: every
// allocation fails from a chosen one onwards, for each choice from the first
// allocation of the run, in its start-up, to past its last. The run always
// ends with 0; when a failure reached the last handler, its four lines close
// the console output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

#include "FailingAllocator.h"
#include "FakeClock.h"
#include "LinkMonitor.h"

namespace {

// An environment that needs no memory while the run goes on: the console
// goes into a transcript with room reserved beforehand, every probe gets a
// reply, and nothing is sent.
struct TFrugalEnvironment final : TMonitorEnvironment {
  TFrugalEnvironment() { Transcript.reserve(1 << 16); }
  platform::TClock& Clock() override { return FrugalClock; }
  TReplyStatus Echo(const std::string&, const std::string&) override {
    TReplyStatus reply;
    reply.ByteCount = 72;
    return reply;
  }
  void SetColour(uint16_t) override {}
  void Write(std::string_view text) override { Transcript.append(text); }
  std::string ComputerName() override { return platform::ComputerName(); }
  platform::TMemoryFigures MemoryFigures() override { return {}; }
  void SoundTone(uint32_t, uint32_t) override {}
  void PostSyslog(const tSyslogRec&) override {}
  void Broadcast(const std::string&, const std::string&) override {}
  std::string SaveReport(const tExceptionRec&) override { return std::string(); }
  bool Resolves(const std::string&) override { return true; }
  std::string Setting(const char*) override { return std::string(); }
  std::string ReplaceFile(const std::string&, const std::string&) override { return {}; }
  platform::TChildId StartCommand(const std::string&, const std::vector<std::string>&,
                                  std::string&) override {
    return 0;
  }
  platform::TChildStatus PollCommand(platform::TChildId) override { return {}; }
  platform::TChildStatus EndCommand(platform::TChildId) override { return {}; }

  std::string Transcript;
  // A second later at every reading of the date-time; the pauses take no
  // time and are not recorded, which would take memory.
  struct TFrugalClock final : TFakeClock {
    double Now() override {
      Advance(1000);
      return TFakeClock::Now();
    }
    void Sleep(uint32_t) override {}
  } FrugalClock;
};

TEST(OutOfMemory, ARunEndsWithZeroAndTheLastHandlerTellsOfIt) {
  // A host name too long to be held without memory of its own, set only in
  // the private host-name namespace that the test runs in.
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  ASSERT_STREQ(name, "vorlind-test");
  const std::string longName = "a-host-name-too-long-to-be-short";
  ASSERT_EQ(sethostname(longName.c_str(), longName.size()), 0);
  const std::vector<std::string> args = {"198.51.100.2", "-s"};
  const std::regex LastLines(
      R"([\s\S]*\r\nException!\r\nOut of memory LogRec\.Trace=(\d+)\r\n)"
      R"(Try running as admin\.\r\n2026\.1\.22\.1439\r\n)");

  size_t allocations = 0;
  {
    TFrugalEnvironment frugal;
    failingalloc::Count();
    RunLinkMonitor(args, frugal);
    allocations = failingalloc::Disarm();
    EXPECT_EQ(frugal.Transcript.find("Exception!"), std::string::npos);
  }
  ASSERT_GT(allocations, 0u);
  std::set<int> tracesReached;
  for (size_t first = 0; first <= allocations; ++first) {
    TFrugalEnvironment frugal;
    int exitCode = -1;
    bool escaped = false;
    failingalloc::FailFrom(first);
    try {
      exitCode = RunLinkMonitor(args, frugal);
    } catch (...) {
      escaped = true;
    }
    failingalloc::Disarm();
    SCOPED_TRACE("allocations from number " + std::to_string(first) + " on failing");
    ASSERT_FALSE(escaped);
    EXPECT_EQ(exitCode, 0);
    if (frugal.Transcript.find("Exception!") == std::string::npos) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(frugal.Transcript, m, LastLines)) << frugal.Transcript;
    tracesReached.insert(std::stoi(m[1]));
  }
  // The start-up itself holds out: its lines go out piece by piece, and the
  // host name is left empty.
  EXPECT_EQ(*tracesReached.begin(), 400);
  EXPECT_TRUE(tracesReached.count(800)) << "a probe";
  EXPECT_TRUE(tracesReached.count(1700)) << "the statistics";
  GlobalSettings = tGlobalSettings{};
}

}  // namespace
