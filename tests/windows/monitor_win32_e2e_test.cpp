// The real vorlind.exe, its output redirected to pipes, in the private
// network namespace of wine-run.sh; the syslog messages it broadcasts from
// the namespace's adapter are caught on port 514.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <regex>

#include "ProgramVersion.h"
#include "WinTestSupport.h"

namespace {

const std::string Banner = "\r\nVorlind v" VORLIND_VERSION "\r\n";
// A piece of regular expression, closing blank included, so it belongs in patterns for Matches and
// not in exact comparisons.
const std::string Stamp = R"(\d\d:\d\d:\d\d )";
// The Windows computer name: the host name in capitals.
const std::string HostName = "VORLIND-TEST";

// Each test gets a new WorkDir, which Run makes the program's current folder, so files the program
// leaves there appear in WorkDir.Entries(). Run also checks what must hold for all the runs here,
// whatever their arguments.
class MonitorRun : public ::testing::Test {
 protected:
  TWinProcessResult Run(const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    TWinProcessResult result =
        RunWinProcess(BesideThisProgram(VORLIND_BINARY_FROM_TEST), args, WorkDir.Path, 90000);
    Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // These are EXPECTs, so a failed one still returns the result and the test can show the output
    // it got.
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(result.Out.find('\x1b'), std::string::npos) << "no escape codes when redirected";
    // A CR LF written through a text-mode stream would come out as CR CR LF; this catches it, and
    // the equal counts below catch a lone CR or LF.
    EXPECT_EQ(result.Out.find("\r\r"), std::string::npos) << "one CR LF ends each line";
    EXPECT_EQ(std::count(result.Out.begin(), result.Out.end(), '\n'),
              std::count(result.Out.begin(), result.Out.end(), '\r'));
    return result;
  }

  TWinScratchFolder WorkDir;
  double Seconds = 0;
};

// The whole text has to match, so a pattern that leaves a part open says so with [\s\S]*; a dot
// would stop at a line end.
bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// The lines of the probe series: after the announcement, before the statistics.
std::string Series(const std::string& out) {
  const size_t start = out.find("bytes of data...\r\n");
  const size_t end = out.find("\r\nPing statistics");
  if (start == std::string::npos || end == std::string::npos) return "(no series)";
  // 18 is the length of the searched text, its CR LF included. The end found is the blank line
  // before the statistics, so the last probe line keeps its own CR LF. The text returned when a
  // mark is missing fits none of the patterns used here.
  return out.substr(start + 18, end - start - 18);
}

// The loss comes as text, so its two decimals are compared as printed and not recalculated.
std::string Statistics(const std::string& target, int sent, int received, int lost,
                       const std::string& loss) {
  return "\r\nPing statistics for " + target + ":\r\n    Packets: Sent = " + std::to_string(sent) +
         ", Received = " + std::to_string(received) + ", Lost = " + std::to_string(lost) + " (" +
         loss + "% loss)\r\n";
}

std::vector<std::string> Payloads(const std::vector<TWinDatagram>& datagrams) {
  std::vector<std::string> payloads;
  for (const TWinDatagram& datagram : datagrams) payloads.push_back(datagram.Data);
  return payloads;
}

TEST_F(MonitorRun, UsageTextExactly) {
  // The entire output is compared, so spelling, spacing and line ends here must stay exactly as
  // the program prints them.
  EXPECT_EQ(Run({}).Out, Banner +
                             "  Usage: Vorlind target_name [-t] [-s]\r\n"
                             "    Options:\r\n"
                             "    -t Ping the specified host until stopped.\r\n"
                             "    -s Show ping statisitis.\r\n");
}

TEST_F(MonitorRun, AHostThatAnswers) {
  TWinUdpListener syslog(514);
  const TWinProcessResult result = Run({"127.0.0.1", "-s"});
  EXPECT_TRUE(Matches(result.Out, Banner + Stamp +
                                      R"(pinging 127\.0\.0\.1 with 96 bytes of data\.\.\.\r\n[\s\S]*)"));
  // Every line's delta counts from the first probe, a pause for each line
  // since, each pause ending up to a second late on a loaded machine.
  const std::string line = Stamp + R"(127\.0\.0\.1 is Up\. Bytes Rx=72\. Time=\d+ms\. )";
  EXPECT_TRUE(Matches(Series(result.Out), line + R"(Link change delta=0s\.\r\n)" + line +
                                              R"(Link change delta=0[34]s\.\r\n)" + line +
                                              R"(Link change delta=0[6-8]s\.\r\n)" + line +
                                              R"(Link change delta=(09|1[0-2])s\.\r\n)"))
      << Series(result.Out);
  const size_t statistics = result.Out.find(Statistics("127.0.0.1", 4, 4, 0, "0.00") +
                                            "Approximate round trip time in milli-seconds:\r\n");
  ASSERT_NE(statistics, std::string::npos) << result.Out;
  EXPECT_TRUE(Matches(result.Out.substr(statistics),
                      R"([\s\S]*\r\n    Minimum = \d+ms, Maxiumum = \d+ms, Average = \d+ms\r\n)"));
  EXPECT_GE(Seconds, 12.0) << "each of the four probes is followed by the 3 s pause";
  EXPECT_LT(Seconds, 16.0);

  const std::vector<TWinDatagram> sent = syslog.Collect();
  ASSERT_EQ(sent.size(), 7u) << "the start, the announcement, four lines and the stop";
  for (const TWinDatagram& datagram : sent) EXPECT_EQ(datagram.SourceAddress, "198.51.100.1");
  EXPECT_EQ(sent[0].Data, "<7>VORLIND:00001 VORLIND.EXE v" VORLIND_VERSION " Started. H=\"" +
                              HostName + "\" (ID=71001)");
  EXPECT_EQ(sent[1].Data, "pinging 127.0.0.1 with 96 bytes of data...");
  EXPECT_TRUE(Matches(sent[2].Data, R"(<2>VORLIND:00002 127\.0\.0\.1 is Up\. Bytes Rx=72\. )"
                                    R"(Time=\d+ms\. Link change delta=0s\. H=")" +
                                        HostName + R"(" \(ID=20000\))"))
      << sent[2].Data;
  EXPECT_EQ(sent[6].Data, "<7>VORLIND:00006 VORLIND.EXE v" VORLIND_VERSION " Stopped. H=\"" +
                              HostName + "\" (ID=71002)");
  EXPECT_TRUE(WorkDir.Entries().empty());
}

TEST_F(MonitorRun, ANameThatCannotBeResolved) {
  TWinUdpListener syslog(514);
  const TWinProcessResult result = Run({"no-such-host.invalid"});
  const std::string failure = R"(main\(\):800 Socket Error # 1100\d\r\n[A-Za-z ,.-]+\r\n)";
  EXPECT_TRUE(Matches(Series(result.Out), failure + failure + failure + failure))
      << Series(result.Out);
  EXPECT_NE(result.Out.find(Statistics("no-such-host.invalid", 4, 0, 0, "0.00")),
            std::string::npos);
  EXPECT_LT(Seconds, 5.0) << "failed probes of a short series follow one another at once";

  // Per probe its failure message and the notice of its report file; the
  // stop message last.
  const std::vector<std::string> sent = Payloads(syslog.Collect());
  ASSERT_EQ(sent.size(), 2u + 4 * 2 + 1);
  const std::regex notice(R"(<0>VORLIND:\d{5} EXCEPTION:Func=main\(\) Trace=800 )"
                          R"re(File="(E!VORLIND-\d{17}\.xml)" SelfNameVORLIND )re"
                          R"(Version=2026\.1\.22\.1439 H=")" + HostName + R"(" \(ID=05003\))");
  std::vector<std::string> noticed;
  for (int probe = 0; probe < 4; ++probe) {
    EXPECT_TRUE(Matches(sent[2 + probe * 2], R"(<1>VORLIND:\d{5} Socket Error # 1100\d\r\n)"
                                             R"([^"]+ H=")" + HostName + R"(" \(ID=10000\))"))
        << sent[2 + probe * 2];
    std::smatch file;
    EXPECT_TRUE(std::regex_match(sent[3 + probe * 2], file, notice)) << sent[3 + probe * 2];
    if (!file.empty()) noticed.push_back(file[1]);
  }
  std::sort(noticed.begin(), noticed.end());
  ASSERT_EQ(noticed.size(), 4u);
  EXPECT_EQ(WorkDir.Entries(), noticed);
  const std::string report = WorkDir.Read(noticed[0]);
  EXPECT_TRUE(Matches(report, R"(<xml>\r\n<Exception>\r\n<DateTime>[\d-]{10} [\d:]{8}\.\d{3})"
                              R"(</DateTime>\r\n[\s\S]*<HostName>)" + HostName +
                                  R"(</HostName>\r\n[\s\S]*</Exception>\r\n</xml>\r\n)"))
      << report;
  EXPECT_NE(report.find("<ClassName>EIdSocketError</ClassName>\r\n"), std::string::npos);
  EXPECT_NE(report.find("<Notes>clinet.host='no-such-host.invalid'</Notes>\r\n"),
            std::string::npos);
}

// The command of each change through the command interpreter, with the
// variables in its environment; set for this test alone, as the monitor
// inherits the test's environment.
class ChangeCommandRun : public MonitorRun {
 protected:
  void SetCommand(const std::string& command, const std::string& timeout = "") {
    SetEnvironmentVariableA("VORLIND_EXEC", command.c_str());
    SetEnvironmentVariableA("VORLIND_EXEC_TIMEOUT", timeout.empty() ? nullptr : timeout.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableA("VORLIND_EXEC", nullptr);
    SetEnvironmentVariableA("VORLIND_EXEC_TIMEOUT", nullptr);
  }
};

TEST_F(ChangeCommandRun, IsToldOfTheChangeInItsEnvironment) {
  SetCommand("set VORLIND_>>hook.txt");
  const TWinProcessResult result = Run({"127.0.0.1"});
  const std::string told = WorkDir.Read("hook.txt");
  for (const char* line :
       {"VORLIND_STATE=Up\r\n", "VORLIND_TARGET=127.0.0.1\r\n", "VORLIND_ADDRESS=127.0.0.1\r\n",
        "VORLIND_SEQUENCE=00002\r\n", "VORLIND_MESSAGE_ID=20000\r\n",
        "VORLIND_HOST=VORLIND-TEST\r\n", "VORLIND_PROBE_MS="})
    EXPECT_NE(told.find(line), std::string::npos) << line << told;
  EXPECT_TRUE(Matches(
      told, R"([\s\S]*VORLIND_TIME=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d\r\n[\s\S]*)"))
      << told;
  EXPECT_EQ(Series(result.Out).find("main():1700"), std::string::npos) << result.Out;
}

TEST_F(ChangeCommandRun, ThatFailsOrHangsIsReported) {
  SetCommand("exit 3");
  TWinProcessResult result = Run({"127.0.0.1"});
  EXPECT_NE(result.Out.find("\r\nmain():1700 The command of VORLIND_EXEC for message 00002 "
                            "exited with code 3.\r\n"),
            std::string::npos)
      << result.Out;
  SetCommand("for /l %i in (1,0,2) do rem", "2");
  result = Run({"127.0.0.1"});
  EXPECT_NE(result.Out.find("\r\nmain():1700 The command of VORLIND_EXEC for message 00002 "
                            "still ran after 2 s; it was ended with its process group.\r\n"),
            std::string::npos)
      << result.Out;
  EXPECT_LT(Seconds, 40);
}

}  // namespace
