// Monitors that each run as the first process of a PID namespace of their
// own, in one network namespace (the containers of one pod), all send
// identifier 1 and sequence number 3489, and each sees the others' replies:
// only the stamp tells them apart, even when two send in one millisecond.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "MonitorProcess.h"

namespace reliability {
namespace {

constexpr uint8_t IcmpEchoReply = 0;
constexpr int Rounds = 8, DeadRuns = 2, LiveRuns = 6;

// Runs every target's monitor at once for the first probe or two: each
// waits behind the fifo until the test opens it, then starts as the first
// process of a new PID namespace. The runs end with their process groups.
std::vector<TProcessResult> RunTogether(const std::vector<std::string>& targets,
                                        const TWorkDir& dir) {
  const std::string fifo = dir.Path() + "/start";
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<TProcessResult> results(targets.size());
  std::vector<std::thread> runs;
  for (size_t i = 0; i < targets.size(); ++i) {
    runs.emplace_back([&, i] {
      results[i] = RunProcess({"/bin/sh", "-c", R"(exec 3<"$0"; exec "$@")", fifo, "unshare",
                               "--pid", "--fork", "--kill-child", VORLIND_BINARY, targets[i], "-t"},
                              8000, {"NO_COLOR="}, dir.Path());
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all wait at the fifo
  close(open(fifo.c_str(), O_WRONLY));
  for (std::thread& run : runs) run.join();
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
      EXPECT_EQ(results[i].Out.find("is Up"), std::string::npos) << results[i].Out;
      EXPECT_NE(results[i].Out.find("198.51.100.2 is Down. Time=5,0"), std::string::npos)
          << results[i].Out;
    }
    for (size_t i = DeadRuns; i < results.size(); ++i) {
      EXPECT_NE(results[i].Out.find("127.0.0.1 is Up."), std::string::npos) << results[i].Out;
    }
  }
  EXPECT_GE(counter.Count(IcmpEchoReply), Rounds * LiveRuns)
      << "the replies carried identifier 1, which every monitor sends";
}

}  // namespace
}  // namespace reliability
