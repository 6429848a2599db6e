// The real program on real sockets, each run in a private network namespace
// with the kernel, or a peer namespace of ours, as the echo peer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

#include "PeerHost.h"
#include "Process.h"
#include "ProgramVersion.h"
#include "TimeWindows.h"
#include "UdpListener.h"

namespace {

// Runs the built program as a child process and compares its console text, duration, syslog
// datagrams and report files with exact strings or regular expressions. The fixture gives each
// test an empty working directory, and its Run method collects one run's output and time. Tests
// that look at syslog open their listener on port 514 before the program starts, because the first
// message goes out at start-up. Series cuts the probe lines out of the console text, and
// Statistics builds the block expected after them. Peer namespaces stand in for hosts that fall
// silent or come back.
const std::string Banner = "\r\nVorlind v" VORLIND_VERSION "\r\n";
// A fragment of a regular expression, trailing space included, whereas Banner is plain text.
// Banner must therefore be compared directly and not joined into a pattern, where its dots would
// match any character.
const std::string Stamp = R"(\d\d:\d\d:\d\d )";

class MonitorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array,
    // and WorkDir can take its value only after the call.
    char pattern[] = "/tmp/vorlind-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    WorkDir = pattern;
  }
  // This needs the directory to be writable again, so a test that mounts over it must unmount
  // before its body ends.
  void TearDown() override { std::filesystem::remove_all(WorkDir); }

  /// Runs vorlind with the arguments; Seconds tells how long it took.
  TProcessResult Run(const std::vector<std::string>& args, std::vector<std::string> prefix = {}) {
    prefix.push_back(VORLIND_BINARY);
    prefix.insert(prefix.end(), args.begin(), args.end());
    const auto start = std::chrono::steady_clock::now();
    TProcessResult result = RunProcess(prefix, 90000, {"NO_COLOR="}, WorkDir);
    Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // These checks are EXPECT and not ASSERT because a fatal assertion can only be used in a
    // function that returns void. The caller gets the result even after a failure here.
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Out.find('\x1b'), std::string::npos) << "no escape codes when redirected";
    return result;
  }

  std::string WorkDir;
  double Seconds = 0;
};

// The output's lines of the probe series: after the announcement, before the
// statistics, each line ending in CR LF.
std::string Series(const std::string& out) {
  // The marker is 18 characters long with its CR LF, which is the 18 in the cut below.
  const size_t start = out.find("bytes of data...\r\n");
  // The CR LF in this marker is the blank line before the statistics. The last probe line thus
  // keeps its own CR LF, and every pattern for a series has to end with one.
  const size_t end = out.find("\r\nPing statistics");
  // A placeholder that fits no expected series makes the test fail with a readable message, where
  // substr would throw on a missing start.
  if (start == std::string::npos || end == std::string::npos) return "(no series)";
  return out.substr(start + 18, end - start - 18);
}

// Pads to the five digits of a message number, so 2 becomes 00002.
std::string FormatNumber(int sequence) {
  char text[8];
  std::snprintf(text, sizeof text, "%05d", sequence);
  return text;
}

// The whole text has to match, not a part of it. A dot does not match CR or LF in this syntax, so
// patterns that span lines use [\s\S] instead.
bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// Starts with the blank line at which Series stops. The loss is passed as text so that each test
// spells out the expected rounding: 4, 3, 1 and "25.00" give "Lost = 1 (25.00% loss)".
std::string Statistics(const std::string& target, int sent, int received, int lost,
                       const std::string& loss) {
  return "\r\nPing statistics for " + target + ":\r\n    Packets: Sent = " + std::to_string(sent) +
         ", Received = " + std::to_string(received) + ", Lost = " + std::to_string(lost) + " (" +
         loss + "% loss)\r\n";
}

TEST_F(MonitorRun, UsageTextExactly) {
  const TProcessResult result = Run({});
  EXPECT_EQ(result.Out, Banner +
                            "  Usage: Vorlind target_name [-t] [-s]\r\n"
                            "    Options:\r\n"
                            "    -t Ping the specified host until stopped.\r\n"
                            "    -s Show ping statisitis.\r\n");
  EXPECT_EQ(result.Err, "");
}

std::vector<std::string> Payloads(const std::vector<TDatagram>& datagrams) {
  std::vector<std::string> payloads;
  for (const TDatagram& datagram : datagrams) payloads.push_back(datagram.Data);
  return payloads;
}

// A directory is listed in no particular order, so the names are sorted to be comparable with
// another sorted list.
std::vector<std::string> ReportFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  TProcessResult cat = RunProcess({"cat", path});
  return cat.Out;
}

TEST_F(MonitorRun, AHostThatAnswers) {
  TUdpListener syslog(514);
  const TProcessResult result = Run({"127.0.0.1"});
  EXPECT_EQ(result.Out.substr(0, Banner.size()), Banner);
  EXPECT_TRUE(Matches(result.Out.substr(Banner.size()),
                      Stamp + R"(pinging 127\.0\.0\.1 with 96 bytes of data\.\.\.\r\n[\s\S]*)"));
  EXPECT_TRUE(Matches(Series(result.Out),
                      Stamp + R"(127\.0\.0\.1 is Up\. Bytes Rx=72\. Time=\d+ms\. )"
                              R"(Link change delta=0s\.\r\n)"))
      << Series(result.Out);
  EXPECT_NE(result.Out.find(Statistics("127.0.0.1", 4, 4, 0, "0.00") +
                            "Approximate round trip time in milli-seconds:\r\n"),
            std::string::npos);
  // Four pauses of 3 s make 12 s; the upper bound leaves 3 s for start-up and load.
  EXPECT_GE(Seconds, 12.0) << "each of the four probes is followed by the 3 s pause";
  EXPECT_LT(Seconds, 15.0);

  // Only loopback is up, so each message arrives once, in the order sent:
  // the start, the announcement, the first line and the stop message.
  const std::vector<std::string> sent = Payloads(syslog.Collect());
  // Fatal, because the lines below index the four messages. The announcement carries no number, so
  // the numbered ones run from 00001 to 00003.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], "<7>VORLIND:00001 VORLIND.EXE v" VORLIND_VERSION " Started. "
                     "H=\"vorlind-test\" (ID=71001)");
  EXPECT_EQ(sent[1], "pinging 127.0.0.1 with 96 bytes of data...");
  EXPECT_TRUE(Matches(sent[2], R"(<2>VORLIND:00002 127\.0\.0\.1 is Up\. Bytes Rx=72\. )"
                               R"(Time=\d+ms\. Link change delta=0s\. H="vorlind-test" \(ID=20000\))"))
      << sent[2];
  EXPECT_EQ(sent[3], "<7>VORLIND:00003 VORLIND.EXE v" VORLIND_VERSION
                     " Stopped. "
                     "H=\"vorlind-test\" (ID=71002)");
  EXPECT_TRUE(ReportFiles(WorkDir).empty());
}

TEST_F(MonitorRun, EveryProbeWithOptionS) {
  // The option is given in upper case here and in lower case elsewhere, and the target must come
  // back as it was typed.
  const TProcessResult result = Run({"LOCALHOST", "-S"});
  // Every line's delta counts from the first probe, a pause for each line
  // since, each pause ending up to a second late.
  std::string series;
  // The bounds passed for the four lines are 0 to 0, 3 to 4, 6 to 8 and 9 to 12 seconds.
  for (int pauses = 0; pauses < 4; ++pauses) {
    series += Stamp + R"(LOCALHOST is Up\. Bytes Rx=72\. Time=\d+ms\. Link change delta=)" +
              DeltaSecondsBetween(3 * pauses, 4 * pauses) + R"(s\.\r\n)";
  }
  EXPECT_TRUE(Matches(Series(result.Out), series)) << Series(result.Out);
}

TEST_F(MonitorRun, AHostThatNeverAnswers) {
  TPeerHost peer("vl0", "198.51.100.1/24", "198.51.100.2/24");
  // The peer's address stays reachable but its kernel ignores echo requests, so the probes run
  // into their timeout instead of failing with an error.
  ASSERT_EQ(peer.Run("sysctl -qw net.ipv4.icmp_echo_ignore_all=1"), 0);
  const TProcessResult result = Run({"198.51.100.2"});
  // The delta counts from the start of the run, just before the probe.
  EXPECT_TRUE(Matches(Series(result.Out), Stamp + R"(198\.51\.100\.2 is Down\. Time=)" + DownTime +
                                              R"(ms\. Link change delta=)" +
                                              DeltaSecondsBetween(5, 6) + R"(s\.\r\n)"))
      << Series(result.Out);
  // Four timeouts count as lost and yield a single Down line, since the state changes once. Probes
  // that fail with an error are counted differently: sent, but neither received nor lost.
  EXPECT_NE(result.Out.find(Statistics("198.51.100.2", 4, 0, 4, "100.00")), std::string::npos);
  EXPECT_EQ(result.Out.find("Approximate"), std::string::npos);
}

TEST_F(MonitorRun, ALinkThatGoesDownAndComesBack) {
  TPeerHost peer("vl0", "198.51.100.1/24", "198.51.100.2/24");
  // Probes start at about 0, 3, 11 and 14 s; the second gets no answer.
  std::thread switcher([&] {
    // Both switches fall between probes. Replies stop at 1.5 s, between the probes at 0 and 3 s.
    // They resume at 1.5 + 8 = 9.5 s, after the second probe's wait ends at about 8 s and before
    // the third starts at about 11 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    peer.Run("sysctl -qw net.ipv4.icmp_echo_ignore_all=1");
    std::this_thread::sleep_for(std::chrono::milliseconds(8000));
    peer.Run("sysctl -qw net.ipv4.icmp_echo_ignore_all=0");
  });
  const TProcessResult result = Run({"198.51.100.2"});
  // The thread uses peer by reference, so it has to end before peer is destroyed; destroying a
  // thread that is still joinable would also terminate the test program.
  switcher.join();
  // The Down's delta is a pause and a wait, the last Up's a pause, each up
  // to a second late.
  const std::string target = R"(198\.51\.100\.2 is )";
  // Four probes give three lines, because the fourth finds the link still up.
  EXPECT_TRUE(Matches(Series(result.Out),
                      Stamp + target +
                          R"(Up\. Bytes Rx=72\. Time=\d+ms\. Link change delta=0s\.\r\n)" + Stamp +
                          target + "Down\\. Time=" + DownTime + R"(ms\. Link change delta=)" +
                          DeltaSecondsBetween(8, 10) + R"(s\.\r\n)" + Stamp + target +
                          R"(Up\. Bytes Rx=72\. Time=\d+ms\. Link change delta=)" +
                          DeltaSecondsBetween(3, 4) + R"(s\.\r\n)"))
      << Series(result.Out);
  EXPECT_NE(result.Out.find(Statistics("198.51.100.2", 4, 3, 1, "25.00")), std::string::npos);
}

// Each failed probe: its syslog message, then the notice of its report;
// the stop message last.
void ExpectFailureMessagesAndNotices(const std::vector<std::string>& sent,
                                     std::vector<std::string>& noticedFiles) {
  // Start and announcement, four pairs and the stop make 11 messages. The stop is number 10
  // because the announcement has none. A failure here returns only from this helper, so callers
  // check the number of collected names themselves.
  ASSERT_EQ(sent.size(), 2u + 4 * 2 + 1);
  EXPECT_TRUE(Matches(sent.back(), R"(<7>VORLIND:00010 VORLIND\.EXE v.* Stopped\. .*\(ID=71002\))"))
      << sent.back();
  // The only capturing group is the report's file name. The middle piece needs the re delimiter
  // because its text contains a closing parenthesis followed by a quote, which would end a plain
  // raw string.
  const std::regex notice(R"(<0>VORLIND:\d{5} EXCEPTION:Func=main\(\) Trace=800 )"
                          R"re(File="(E!VORLIND-\d{17}\.xml)" SelfNameVORLIND )re"
                          R"(Version=2026\.1\.22\.1439 H="vorlind-test" \(ID=05003\))");
  for (int probe = 0; probe < 4; ++probe) {
    // Index and number coincide: probe 0 has its error at 2 and its notice at 3, probe 3 has them
    // at 8 and 9.
    const std::string sequence = FormatNumber(2 + probe * 2);
    EXPECT_TRUE(Matches(sent[2 + probe * 2],
                        "<1>VORLIND:" + sequence +
                            R"( Socket Error # 1100\d\r\n[^"]+ H="vorlind-test" \(ID=10000\))"))
        << sent[2 + probe * 2];
    std::smatch file;
    EXPECT_TRUE(std::regex_match(sent[3 + probe * 2], file, notice)) << sent[3 + probe * 2];
    // A notice that does not match leaves the match empty and adds no name, so the caller's count
    // comes out short as well.
    if (!file.empty()) noticedFiles.push_back(file[1]);
  }
}

TEST_F(MonitorRun, ANameThatCannotBeResolved) {
  TUdpListener syslog(514);
  const TProcessResult result = Run({"no-such-host.invalid"});
  const std::string failure = R"(main\(\):800 Socket Error # 1100\d\r\n[A-Za-z ,.-]+\r\n)";
  EXPECT_TRUE(Matches(Series(result.Out), failure + failure + failure + failure))
      << Series(result.Out);
  EXPECT_NE(result.Out.find(Statistics("no-such-host.invalid", 4, 0, 0, "0.00")),
            std::string::npos);
  EXPECT_LT(Seconds, 3.0) << "failed probes of a short series follow one another at once";

  // Four reports, none replacing another, each announced by its notice.
  std::vector<std::string> noticed;
  ExpectFailureMessagesAndNotices(Payloads(syslog.Collect()), noticed);
  std::sort(noticed.begin(), noticed.end());
  // Equal sorted lists show that each notice names a file that exists and that no file lacks its
  // notice.
  EXPECT_EQ(ReportFiles(WorkDir), noticed);
  ASSERT_EQ(noticed.size(), 4u);
  for (const std::string& name : noticed) {
    const std::string report = ReadFile(WorkDir + "/" + name);
    EXPECT_NE(report.find("<Function>main():800</Function>\r\n"), std::string::npos);
    EXPECT_NE(report.find("<ClassName>EIdSocketError</ClassName>\r\n"), std::string::npos);
    EXPECT_NE(report.find("<Notes>clinet.host='no-such-host.invalid'</Notes>\r\n"),
              std::string::npos);
  }
}

TEST_F(MonitorRun, AnUnwritableWorkingDirectoryStillGivesNoticesAndStatistics) {
  // The test has a mount namespace of its own: even root cannot write here.
  ASSERT_EQ(Shell("mount --bind '" + WorkDir + "' '" + WorkDir + "' && mount -o remount,bind,ro '" +
                  WorkDir + "'"),
            0);
  TUdpListener syslog(514);
  const TProcessResult result = Run({"no-such-host.invalid"});
  EXPECT_NE(result.Out.find(Statistics("no-such-host.invalid", 4, 0, 0, "0.00")),
            std::string::npos);
  std::vector<std::string> noticed;
  ExpectFailureMessagesAndNotices(Payloads(syslog.Collect()), noticed);
  // The notices still name four files although none could be written.
  EXPECT_EQ(noticed.size(), 4u);
  EXPECT_TRUE(ReportFiles(WorkDir).empty());
  // TearDown could not delete the directory while the read-only mount covers it.
  Shell("umount '" + WorkDir + "'");
}

// The datagrams that reach port 514, each with the milliseconds since the
// capture began at which it was taken in.
class TTimedCapture {
 public:
  TTimedCapture() : FStart(std::chrono::steady_clock::now()), FThread([this] { Collect(); }) {}
  // Finish may already have been called by the test; the joinable check makes the second call
  // harmless.
  ~TTimedCapture() { Finish(); }
  /// What came, once the capture has ended.
  std::vector<std::pair<double, std::string>> Finish() {
    FStop = true;
    // Joining puts all of the thread's writes to FGot before the copy below, so the vector needs
    // no lock.
    if (FThread.joinable()) FThread.join();
    return FGot;
  }

 private:
  void Collect() {
    // The flag is looked at only between two collections, so a collection under way is completed
    // and its datagrams are kept.
    while (!FStop) {
      for (const TDatagram& datagram : FListener.Collect(5)) {
        const std::chrono::duration<double, std::milli> ms =
            std::chrono::steady_clock::now() - FStart;
        FGot.push_back({ms.count(), datagram.Data});
      }
    }
  }

  TUdpListener FListener{514};
  const std::chrono::steady_clock::time_point FStart;
  std::atomic<bool> FStop{false};
  std::vector<std::pair<double, std::string>> FGot;
  // Declared last because members are initialised in this order: the thread starts using the
  // listener, the start time, the flag and the vector at once.
  std::thread FThread;
};

// With VORLIND_MARK=10, two runs side by side: the four probes of one post
// only their first line, and a mark comes 10 s after it, before the stop;
// -s posts a line every 3 s, and no mark comes.
TEST_F(MonitorRun, AMarkComesAfterTheIntervalOfSilenceAndNoneWhileLinesArePosted) {
  TTimedCapture capture;
  const std::vector<std::string> env = {"NO_COLOR=", "VORLIND_MARK=10"};
  std::thread everyProbe([&] {
    RunProcess({VORLIND_BINARY, "LOCALHOST", "-s"}, 90000, env, WorkDir);
  });
  // Calls RunProcess directly because Run passes a fixed environment without VORLIND_MARK.
  const TProcessResult result = RunProcess({VORLIND_BINARY, "127.0.0.1"}, 90000, env, WorkDir);
  everyProbe.join();
  EXPECT_EQ(result.Out.find("VORLIND_MARK"), std::string::npos) << result.Out;
  EXPECT_EQ(result.Out.find("still"), std::string::npos) << "the console shows no mark";
  std::vector<std::pair<double, std::string>> quiet;
  for (const auto& got : capture.Finish()) {
    EXPECT_EQ(got.second.find("LOCALHOST is still"), std::string::npos) << got.second;
    // Start and stop messages do not name the target, so of this run's five messages three remain.
    if (got.second.find("127.0.0.1") != std::string::npos) quiet.push_back(got);
  }
  ASSERT_EQ(quiet.size(), 3u) << "the announcement, the first line and the mark";
  EXPECT_TRUE(Matches(quiet[1].second, R"(<2>VORLIND:00002 127\.0\.0\.1 is Up\. .*)"))
      << quiet[1].second;
  EXPECT_TRUE(Matches(quiet[2].second, R"(<6>VORLIND:00003 127\.0\.0\.1 is still Up\. )"
                                       R"(Link change delta=)" +
                                           DeltaSecondsBetween(10, 11) +
                                           R"(s\. Mark interval=10s\. H="vorlind-test" )"
                                           R"(\(ID=60000\))"))
      << quiet[2].second;
  // Both times count from the same capture start, so the difference is the silence itself. The
  // first line may be taken in late and shorten it, hence the 10 ms allowed below.
  const double silence = quiet[2].first - quiet[1].first;
  EXPECT_GE(silence, 10000 - 10) << "the capture takes each datagram in up to 10 ms late";
  EXPECT_LE(silence, 10000 + LoadSlackMs);
}

TEST_F(MonitorRun, NoRawSocketRightEndsAContinuousSeries) {
  // With net_raw out of the bounding set, the program cannot regain the right when it is executed,
  // even as root. With -t the series has no end of its own, so the run ends only because the
  // failures stop it after four.
  const TProcessResult result =
      Run({"127.0.0.1", "-t"}, {"setpriv", "--bounding-set", "-net_raw", "--"});
  const std::string failure = "main():800 Cannot allocate socket.\r\n";
  EXPECT_EQ(Series(result.Out), failure + failure + failure + failure);
  EXPECT_NE(result.Out.find(Statistics("127.0.0.1", 4, 0, 0, "0.00")), std::string::npos);
}

}  // namespace
