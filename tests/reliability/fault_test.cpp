// The real monitor when its surroundings fail: no right to raw sockets, a
// working directory that cannot be written, no local address, no route to
// the target, nobody listening for syslog. Each run completes, and every
// failure is printed, posted and reported wherever that can be done.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <algorithm>
#include <filesystem>

#include "MonitorProcess.h"

namespace reliability {
namespace {

const std::string NoRoute = "Socket Error # 10051\r\nNetwork is unreachable.";

struct TFaultCase {
  const char* Name;
  std::string Setup, Undo;  // shell commands in the test's namespace; %D the work directory
  std::vector<std::string> Prefix;
  std::vector<std::string> Args;
  std::string Failure;   // the message of every probe
  bool bReportsWritten;  // false: the directory cannot take them
  bool bSyslogHeard;     // false: no local address to send from
  std::string Told = "";  // what the console is told, once, about the reports; %D as above
};

std::string WithDir(std::string command, const TWorkDir& dir, const std::string& quote = "'") {
  for (size_t at; (at = command.find("%D")) != std::string::npos;)
    command.replace(at, 2, quote + dir.Path() + quote);
  return command;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string ReportsUnwritable(const std::string& reason) {
  return "Exception reports cannot be written in the folder %D: " + reason +
         ". They are lost while this lasts; this is told once.\r\n";
}

void RunFaultCase(const TFaultCase& c) {
  SCOPED_TRACE(c.Name);
  const TWorkDir dir;
  TSyslogCapture syslog;
  ASSERT_EQ(Shell(WithDir(c.Setup, dir)), 0);
  const TProcessResult result = RunMonitor(c.Args, dir, c.Prefix);
  ASSERT_EQ(Shell(WithDir(c.Undo, dir)), 0);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(Occurrences(result.Out, "Exception reports"), c.Told.empty() ? 0u : 1u) << result.Out;
  std::string out = result.Out;
  if (const std::string told = WithDir(c.Told, dir, ""); !told.empty()) {
    EXPECT_EQ(Occurrences(out, told), 1u) << out;
    if (const size_t at = out.find(told); at != std::string::npos) out.erase(at, told.size());
  }
  const std::string failure = "main():800 " + c.Failure + "\r\n";
  EXPECT_EQ(Series(out), failure + failure + failure + failure);
  EXPECT_NE(result.Out.find(Statistics(c.Args[0], 4, 0, 0, "0.00")), std::string::npos);
  const std::vector<TSyslogLine> lines = syslog.Collect();
  if (!c.bSyslogHeard) {
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(dir.ReportFiles().empty());
    EXPECT_EQ(dir.ReportFiles().size(), 4u) << "each report is a file of its own";
  } else if (c.bReportsWritten) {
    ExpectFailuresReported(lines, dir, c.Failure, 4);
  } else {
    EXPECT_EQ(WithID(lines, 10000).size(), 4u);
    EXPECT_EQ(NoticedFiles(lines).size(), 4u) << "the notices go out all the same";
    EXPECT_TRUE(dir.ReportFiles().empty());
  }
  for (const std::string& name : dir.ReportFiles())
    EXPECT_NE(dir.Read(name).find("<e.Message>" + c.Failure + "</e.Message>"), std::string::npos);
}

TEST(Faults, EveryProbeFailsAndTheRunCompletes) {
  ASSERT_TRUE(InTestNamespace());
  const TFaultCase cases[] = {
      {"no right to raw sockets",
       "true",
       "true",
       {"setpriv", "--bounding-set", "-net_raw", "--"},
       {"127.0.0.1", "-t"},
       "Cannot allocate socket.",
       true,
       true},
      {"no route to the target", "true", "true", {}, {"203.0.113.9"}, NoRoute, true, true},
      {"working directory not writable",
       "mount --bind %D %D && mount -o remount,bind,ro %D",
       "umount %D",
       {},
       {"203.0.113.9"},
       NoRoute,
       false,
       true,
       ReportsUnwritable("Read-only file system")},
      {"working directory full",
       "mount -t tmpfs -o size=4k tmpfs %D && head -c 4096 /dev/zero >%D/fill",
       "umount %D",
       {},
       {"203.0.113.9"},
       NoRoute,
       false,
       true,
       ReportsUnwritable("No space left on device")},
      {"no local address",
       "ip link set lo down",
       "ip link set lo up",
       {},
       {"203.0.113.9"},
       NoRoute,
       true,
       false},
  };
  for (const TFaultCase& c : cases) RunFaultCase(c);
}

// The sanitizers' run time opens descriptors of its own, so in their build
// a limit on descriptors says nothing about the program.
#ifdef VORLIND_SANITIZED
#define SKIP_WHEN_SANITIZED() GTEST_SKIP() << "the sanitizers' run time needs descriptors too"
#else
#define SKIP_WHEN_SANITIZED() (void)0
#endif

const std::string SendShortage =
    "Syslog messages cannot be sent: the system has no socket, buffer or memory to spare. "
    "They are lost while this lasts; this is told once.\r\n";

// A continuous run whose working directory is a full tmpfs until 4.5 s
// into the run, between the second probe (at about 3 s) and the third (at
// about 6 s), stopped at 7.5 s: the first two reports cannot be written,
// which the console says once, and the third is, which it says once too.
// Only whole reports are ever there.
TEST(Faults, FullFolderIsToldOnceAndOnceWhenFreed) {
  ASSERT_TRUE(InTestNamespace());
  const TWorkDir dir;
  TSyslogCapture syslog;
  ASSERT_EQ(
      Shell(WithDir("mount -t tmpfs -o size=4k tmpfs %D && head -c 4096 /dev/zero >%D/fill", dir)),
      0);
  const std::vector<std::string> freeLater = {
      "/bin/sh", "-c",
      "\"$@\" & pid=$!; sleep 4.5; rm " + dir.Path() + "/fill; sleep 3; kill -TERM $pid; wait $pid",
      "free-later"};
  const TProcessResult result = RunMonitor({"203.0.113.9", "-t"}, dir, freeLater);
  const std::vector<std::string> reports = dir.ReportFiles();
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    entries.push_back(entry.path().filename().string());
  std::sort(entries.begin(), entries.end());
  ASSERT_EQ(Shell(WithDir("umount %D", dir)), 0);
  const std::string unwritable = WithDir(ReportsUnwritable("No space left on device"), dir, "");
  const std::string writable =
      "Exception reports can be written in the folder " + dir.Path() + " again.\r\n";
  EXPECT_EQ(Occurrences(result.Out, unwritable), 1u) << result.Out;
  EXPECT_EQ(Occurrences(result.Out, writable), 1u) << result.Out;
  EXPECT_LT(result.Out.find(unwritable), result.Out.find(writable));
  EXPECT_EQ(reports.size(), 1u) << result.Out;
  EXPECT_EQ(entries, reports) << "nothing but whole reports";
  for (const std::string& name : reports) EXPECT_TRUE(Matches(name, R"(E!VORLIND-\d{17}\.xml)"));
  EXPECT_EQ(NoticedFiles(syslog.Collect()).size(), 3u) << "every report is announced";
}

// With one descriptor to spare beyond the console's three, every message
// still goes out. Descriptors that the test's own runner left open are
// closed first, as a service starts with the console's alone.
TEST(Faults, OneDescriptorToSpareSendsEveryMessage) {
  SKIP_WHEN_SANITIZED();
  const TWorkDir dir;
  TSyslogCapture syslog;
  const std::vector<std::string> consoleOnly = {
      "/bin/bash", "-c",
      "for fd in $(ls /proc/$$/fd); do [ \"$fd\" -gt 2 ] && eval \"exec $fd>&-\"; done; "
      "exec prlimit --nofile=4 -- \"$@\"",
      "console-only"};
  const TProcessResult result = RunMonitor({"127.0.0.1"}, dir, consoleOnly);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_NE(result.Out.find(Statistics("127.0.0.1", 4, 4, 0, "0.00")), std::string::npos)
      << result.Out;
  EXPECT_EQ(result.Out.find(SendShortage), std::string::npos) << result.Out;
  const std::vector<TSyslogLine> lines = syslog.Collect();
  EXPECT_EQ(WithID(lines, 71001).size(), 1u) << "the start message";
  EXPECT_EQ(WithID(lines, 20000).size(), 1u) << "the state line";
}

// The limit falls to the console's three descriptors during a continuous
// run, 1.5 s after its start, between the first probe and the second: no
// raw socket, so the series ends after four probes, and no message can go
// out, which the console says once.
TEST(Faults, NoDescriptorToSpareIsToldOnce) {
  SKIP_WHEN_SANITIZED();
  const TWorkDir dir;
  TSyslogCapture syslog;
  const std::vector<std::string> limitLater = {
      "/bin/sh", "-c",
      "\"$@\" & pid=$!; sleep 1.5; prlimit --pid $pid --nofile=3:3; wait $pid", "limit-later"};
  const TProcessResult result = RunMonitor({"127.0.0.1", "-t"}, dir, limitLater);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(Occurrences(result.Out, SendShortage), 1u) << result.Out;
  EXPECT_GE(Occurrences(result.Out, "main():800 Cannot allocate socket.\r\n"), 3u) << result.Out;
  EXPECT_NE(result.Out.find("Packets: Sent = 4, "), std::string::npos) << result.Out;
  EXPECT_TRUE(WithID(syslog.Collect(), 10000).empty()) << "no failure could be posted";
}

const std::string SendRefusal =
    "Syslog messages cannot be sent: the system refuses them (a sandbox or a firewall). "
    "They are lost while this lasts; this is told once.\r\n";

// A sandbox that refuses UDP sockets, with either number a system gives a
// refusal, to the messages' socket alone or to the address list's query
// socket as well: the console says once that the system refuses them, not
// that it has nothing to spare; the probes, on raw sockets, go on.
TEST(Faults, RefusedSyslogSocketIsToldOnceAsARefusal) {
  for (const char* error : {"EACCES", "EPERM"}) {
    for (const char* sockets : {"udp", "all"}) {
      SCOPED_TRACE(std::string(error) + " for " + sockets);
      const TWorkDir dir;
      TSyslogCapture syslog;
      const TProcessResult result =
          RunMonitor({"127.0.0.1", "-s"}, dir, {Tools + "/deny_udp_socket", error, sockets});
      EXPECT_EQ(result.ExitCode, 0);
      EXPECT_EQ(Occurrences(result.Out, SendRefusal), 1u) << result.Out;
      EXPECT_EQ(Occurrences(result.Out, "Syslog messages cannot be sent"), 1u) << result.Out;
      EXPECT_NE(result.Out.find(Statistics("127.0.0.1", 4, 4, 0, "0.00")), std::string::npos)
          << result.Out;
      EXPECT_TRUE(syslog.Collect().empty());
    }
  }
}

// With loopback down the request to 127.0.0.1 goes nowhere and nothing comes
// back: every probe is Down after the whole wait.
TEST(Faults, LoopbackDownMakesLoopbackDown) {
  ASSERT_TRUE(InTestNamespace());
  const TWorkDir dir;
  ASSERT_EQ(Shell("ip link set lo down"), 0);
  const TProcessResult result = RunMonitor({"127.0.0.1", "-s"}, dir);
  Shell("ip link set lo up");
  EXPECT_EQ(result.ExitCode, 0);
  const std::vector<std::string> lines = Lines(Series(result.Out));
  ASSERT_EQ(lines.size(), 4u) << result.Out;
  for (const std::string& line : lines) {
    EXPECT_TRUE(Matches(line, R"(\d\d:\d\d:\d\d )" + DownLine("127.0.0.1", DownTime))) << line;
  }
  EXPECT_NE(result.Out.find(Statistics("127.0.0.1", 4, 0, 4, "100.00")), std::string::npos);
  EXPECT_TRUE(dir.ReportFiles().empty());
}

// UDP datagrams to port 514 arriving in this namespace, seen by a raw socket
// whether or not anyone listens there.
class TPort514Sniffer {
 public:
  TPort514Sniffer() : FSocket(socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP)) {}
  ~TPort514Sniffer() { close(FSocket); }
  std::vector<std::string> Drain() const {
    std::vector<std::string> payloads;
    uint8_t buffer[65536];
    for (ssize_t n; (n = recv(FSocket, buffer, sizeof buffer, 0)) > 0;) {
      const int header = (buffer[0] & 0x0F) * 4;
      if (n < header + 8 || (buffer[header + 2] << 8 | buffer[header + 3]) != 514) continue;
      payloads.emplace_back(buffer + header + 8, buffer + n);
    }
    return payloads;
  }

 private:
  int FSocket;
};

TEST(Faults, NobodyListeningForSyslogDoesNoHarm) {
  const TWorkDir dir;
  const TPort514Sniffer sniffer;
  const TProcessResult result = RunMonitor({"127.0.0.1"}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_TRUE(Matches(Series(result.Out), R"(\d\d:\d\d:\d\d 127\.0\.0\.1 is Up\. Bytes Rx=72\. )"
                                          R"(Time=\d+ms\. Link change delta=0s\.\r\n)"))
      << result.Out;
  EXPECT_NE(result.Out.find(Statistics("127.0.0.1", 4, 4, 0, "0.00")), std::string::npos);
  EXPECT_TRUE(dir.ReportFiles().empty());
  const std::vector<std::string> sent = sniffer.Drain();
  ASSERT_EQ(sent.size(), 4u) << "start message, announcement, state line, stop message";
  EXPECT_EQ(sent[1], "pinging 127.0.0.1 with 96 bytes of data...");
  EXPECT_NE(sent[2].find(" 127.0.0.1 is Up. "), std::string::npos);
  EXPECT_NE(sent[3].find(" Stopped. "), std::string::npos);
}

// The console goes away after the first byte: the reader of the monitor's
// output pipe leaves, and every later write finds no reader. The series goes
// on to its end, and every probe's line still reaches syslog.
TEST(Faults, AConsoleThatGoesAwayStopsNothing) {
  const TWorkDir dir;
  TSyslogCapture syslog;
  const std::vector<std::string> readerLeavesAfterOneByte = {
      "/bin/bash", "-c", "\"$@\" | dd bs=1 count=1 status=none >/dev/null; exit ${PIPESTATUS[0]}",
      "console-gone"};
  const TProcessResult result = RunMonitor({"127.0.0.1", "-s"}, dir, readerLeavesAfterOneByte);
  EXPECT_EQ(result.ExitCode, 0) << "141 is death by SIGPIPE";
  EXPECT_EQ(result.Out, "");
  const std::vector<TSyslogLine> lines = syslog.Collect();
  EXPECT_EQ(WithID(lines, 71001).size(), 1u);
  const std::vector<TSyslogLine> ups = WithID(lines, 20000);
  ASSERT_EQ(ups.size(), 4u) << "one Up line per probe";
  for (const TSyslogLine& up : ups)
    EXPECT_TRUE(Matches(up.Msg, R"(127\.0\.0\.1 is Up\. Bytes Rx=72\. .*)")) << up.Msg;
  EXPECT_TRUE(dir.ReportFiles().empty());
}

// Monitors started from one folder, one per target, that fail at the same
// moment: each probe of each fails at once for want of the right to raw
// sockets, and all are let go together through a FIFO, which holds a line
// for each of them until all have gone (one that comes to it late, on a
// loaded machine, still finds its line). Every report is a file of its own,
// announced by its notice, however many share a millisecond.
TEST(Faults, MonitorsSharingAFolderLoseNoReport) {
  constexpr int Monitors = 8;
  const TWorkDir dir;
  const TWorkDir gate;
  TSyslogCapture syslog;
  const std::string script =
      "mkfifo \"$GATE/go\" && for i in $(seq \"$2\"); do"
      " (read _ <\"$GATE/go\"; exec setpriv --bounding-set -net_raw -- \"$1\" 127.0.0.1) &"
      " done; sleep 0.5; exec 3<>\"$GATE/go\"; for i in $(seq \"$2\"); do echo go >&3; done; wait";
  const TProcessResult result =
      RunProcess({"/bin/sh", "-c", script, "monitors", VORLIND_BINARY, std::to_string(Monitors)},
                 90000, {"NO_COLOR=", "GATE=" + gate.Path()}, dir.Path());
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  ExpectFailuresReported(syslog.Collect(), dir, "Cannot allocate socket.", 4 * Monitors);
}

}  // namespace
}  // namespace reliability
