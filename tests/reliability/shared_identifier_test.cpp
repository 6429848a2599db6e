// Monitors that each run as the first process of a PID namespace of their
// own, in one network namespace (the containers of one pod), all send
// identifier 1 and sequence number 3489, and each sees the others' replies
// and errors: the stamp tells them apart, even when two send in one
// millisecond, and where a router quotes too little of a request to hold
// the stamp, the destination that the quoted header names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "MonitorProcess.h"

namespace reliability {
namespace {

constexpr uint8_t IcmpEchoReply = 0;
constexpr uint8_t IcmpUnreachable = 3;
constexpr int Rounds = 8, DeadRuns = 2, LiveRuns = 6;

// Runs every target's monitor at once for the first probe or two: each
// waits behind the fifo until the test opens it, then starts as the first
// process of a new PID namespace. The fifo stays open until the runs end,
// so that one that reaches it late, on a loaded machine, starts at once
// instead of waiting for good. The runs end with their process groups.
std::vector<TProcessResult> RunTogether(const std::vector<std::string>& targets,
                                        const TWorkDir& dir, int runMs = 8000,
                                        const std::vector<std::string>& options = {"-t"}) {
  const std::string fifo = dir.Path() + "/start";
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<TProcessResult> results(targets.size());
  std::vector<std::thread> runs;
  for (size_t i = 0; i < targets.size(); ++i) {
    runs.emplace_back([&, i] {
      std::vector<std::string> argv = {"/bin/sh", "-c",           R"(exec 3<"$0"; exec "$@")",
                                       fifo,      "unshare",      "--pid",
                                       "--fork",  "--kill-child", VORLIND_BINARY,
                                       targets[i]};
      argv.insert(argv.end(), options.begin(), options.end());
      results[i] = RunProcess(argv, runMs, {"NO_COLOR="}, dir.Path());
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all wait at the fifo
  const int gate = open(fifo.c_str(), O_WRONLY);
  for (std::thread& run : runs) run.join();
  close(gate);
  unlink(fifo.c_str());
  return results;
}

TEST(SharedIdentifier, MonitorsStartedTogetherNeverTakeEachOthersReplies) {
  auto dead = SilentPeer("vrel-z", "198.51.100.");
  std::vector<std::string> targets(DeadRuns, "198.51.100.2");
  targets.insert(targets.end(), LiveRuns, "127.0.0.1");
  const TIcmpCounter counter(1);
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const TWorkDir dir;
    const std::vector<TProcessResult> results = RunTogether(targets, dir);
    for (int i = 0; i < DeadRuns; ++i) {
      ExpectStateLines(results[i].Out, DownLine("198.51.100.2", DownTime), 1);
    }
    for (size_t i = DeadRuns; i < results.size(); ++i) {
      EXPECT_NE(results[i].Out.find("127.0.0.1 is Up."), std::string::npos) << results[i].Out;
    }
  }
  EXPECT_GE(counter.Count(IcmpEchoReply), Rounds * LiveRuns)
      << "the replies carried identifier 1, which every monitor sends";
}

// The series' state lines that say Down.
size_t DownLines(const std::string& out) {
  size_t count = 0;
  for (const std::string& line : Lines(Series(out)))
    count += line.find(" is Down.") != std::string::npos;
  return count;
}

// A host that answers every probe, 400 ms late, and a host behind a router
// that answers its requests with unreachable 150 ms later, quoting the
// request's IP header and its first 8 bytes alone (RFC 792's minimum): no
// stamp, so identifier 1 and sequence number 3489 are all the quote shares
// with the live host's requests, and the destination tells them apart.
// Started together, the live host's monitors wait for their first replies
// while the unreachable answers come; a monitor that took them for its own
// would be Down at once and from then on probe in step with the others.
TEST(SharedIdentifier, AnUnreachableAboutAnotherMonitorsTargetIsNotOurs) {
  auto live = SilentPeer("vrel-sl", "10.34.1.");
  const auto replies = StartResponder(*live, {"delay=400"});
  auto router = SilentPeer("vrel-sr", "10.34.2.");
  ASSERT_EQ(router->Run("ip addr add 10.34.3.2/32 dev lo"), 0);
  ASSERT_EQ(Shell("ip route add 10.34.3.0/24 via 10.34.2.2"), 0);
  const auto unreachable =
      StartResponder(*router, {"unreachable", "--quote-bytes", "8", "--error-delay", "150"});
  std::vector<std::string> targets(DeadRuns, "10.34.3.2");
  targets.insert(targets.end(), LiveRuns, "10.34.1.2");
  const TIcmpCounter counter(1);
  constexpr int UnreachableRounds = 4;
  size_t liveProbes = 0, liveDown = 0;
  for (int round = 0; round < UnreachableRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const TWorkDir dir;
    const std::vector<TProcessResult> results = RunTogether(targets, dir, 8500, {"-t", "-s"});
    for (int i = 0; i < DeadRuns; ++i) {
      const std::vector<std::string> lines = Lines(Series(results[i].Out));
      ASSERT_FALSE(lines.empty()) << results[i].Out;
      EXPECT_TRUE(Matches(lines[0], R"(\d\d:\d\d:\d\d )" + DownLine("10.34.3.2", R"(\d{1,3})")))
          << "Down at once, on its first probe: " << lines[0];
      EXPECT_EQ(results[i].Out.find("is Up"), std::string::npos) << results[i].Out;
    }
    for (size_t i = DeadRuns; i < results.size(); ++i) {
      const size_t probes = Lines(Series(results[i].Out)).size();
      EXPECT_GE(probes, 2u) << results[i].Out;
      ExpectStateLines(results[i].Out, UpLine("10.34.1.2", 72), 2);
      liveProbes += probes;
      liveDown += DownLines(results[i].Out);
    }
  }
  std::cout << "the live host's monitors: " << liveDown << " of " << liveProbes << " probes Down\n";
  EXPECT_GE(counter.Count(IcmpUnreachable), UnreachableRounds * DeadRuns)
      << "the unreachable answers quoted identifier 1, which every monitor sends";
}

}  // namespace
}  // namespace reliability
