// Runs of the real monitor for the reliability tests: a private working
// directory for its reports, what it printed taken apart, the syslog lines
// that it broadcast, and peers that answer late or with ICMP errors.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PeerHost.h"
#include "Process.h"
#include "ProgramVersion.h"
#include "TimeWindows.h"
#include "UdpListener.h"

namespace reliability {

inline const std::string Banner = "\r\nVorlind v" VORLIND_VERSION "\r\n";
inline const std::string Tools = VORLIND_TOOLS_DIR;

/// A fresh directory in which the monitor runs and writes its reports;
/// removed with everything in it at the end.
class TWorkDir {
 public:
  TWorkDir() {
    char pattern[] = "/tmp/vorlind-rel-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    FPath = pattern;
  }
  ~TWorkDir() { std::filesystem::remove_all(FPath); }
  TWorkDir(const TWorkDir&) = delete;
  TWorkDir& operator=(const TWorkDir&) = delete;

  const std::string& Path() const { return FPath; }

  /// Names of the report files in the directory, sorted.
  std::vector<std::string> ReportFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FPath)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("E!VORLIND-", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Read(const std::string& name) const {
    std::ifstream file(FPath + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::string FPath;
};

/// A file of this test's own, removed at the end.
class TScratchFile {
 public:
  explicit TScratchFile(const std::string& what)
      : FPath("/tmp/vorlind-rel-" + what + "-" + std::to_string(getpid())) {
    unlink(FPath.c_str());
  }
  ~TScratchFile() { unlink(FPath.c_str()); }
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;

  const std::string& Path() const { return FPath; }

 private:
  const std::string FPath;
};

/// A system file (/etc/hosts, /etc/resolv.conf) of this test's own mount
/// namespace holds the text while the object lives.
class TMountedFile {
 public:
  TMountedFile(const std::string& what, const std::string& target, const std::string& text)
      : FFile(what), FTarget(target) {
    if (!Mount(text) && errno == ENOENT) {
      // A file mounted there from one since removed (in-netns.sh's
      // resolv.conf) takes no mount on top: it gives way, and comes back as
      // a copy at the end.
      std::ostringstream before;
      before << std::ifstream(FTarget).rdbuf();
      FRestore = before.str();
      bRestore = umount2(FTarget.c_str(), MNT_DETACH) == 0;
      EXPECT_TRUE(bRestore && Mount(text)) << FTarget;
    }
  }
  ~TMountedFile() {
    umount(FTarget.c_str());
    if (bRestore) Mount(FRestore);
  }
  TMountedFile(const TMountedFile&) = delete;
  TMountedFile& operator=(const TMountedFile&) = delete;

 private:
  bool Mount(const std::string& text) const {
    std::ofstream(FFile.Path(), std::ios::trunc) << text;
    return mount(FFile.Path().c_str(), FTarget.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }

  const TScratchFile FFile;
  const std::string FTarget;
  std::string FRestore;
  bool bRestore = false;
};

/// /etc/hosts with the lines after those of localhost.
struct THostsFile : TMountedFile {
  explicit THostsFile(const std::string& lines)
      : TMountedFile("hosts", "/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n" + lines) {}
};

/// /etc/resolv.conf asking the name server on 127.0.0.1 once per query,
/// with a time-out of 2 s.
struct TResolverConf : TMountedFile {
  TResolverConf()
      : TMountedFile("resolv.conf", "/etc/resolv.conf",
                     "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n") {}
};

/// Runs vorlind with the arguments in workDir, after the command prefix.
inline TProcessResult RunMonitor(const std::vector<std::string>& args, const TWorkDir& workDir,
                                 std::vector<std::string> prefix = {}, int timeoutMs = 90000) {
  prefix.push_back(VORLIND_BINARY);
  prefix.insert(prefix.end(), args.begin(), args.end());
  return RunProcess(prefix, timeoutMs, {"NO_COLOR="}, workDir.Path());
}

/// The output between the announcement and the statistics.
inline std::string Series(const std::string& out) {
  const size_t start = out.find("bytes of data...\r\n");
  const size_t end = out.find("\r\nPing statistics");
  if (start == std::string::npos) return "(no series)";
  return out.substr(start + 18, end == std::string::npos ? std::string::npos : end - start - 18);
}

/// The lines of a text that ends each with CR LF, without their ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

inline bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

/// Every state line of the series (at least minimum of them) is a time of
/// day and a space, then a text that matches the pattern.
inline void ExpectStateLines(const std::string& out, const std::string& pattern, size_t minimum) {
  const std::vector<std::string> lines = Lines(Series(out));
  EXPECT_GE(lines.size(), minimum) << out;
  for (const std::string& line : lines) {
    EXPECT_TRUE(Matches(line, R"(\d\d:\d\d:\d\d )" + pattern)) << line;
  }
}

inline std::string Statistics(const std::string& target, int sent, int received, int lost,
                              const std::string& loss) {
  return "\r\nPing statistics for " + target + ":\r\n    Packets: Sent = " + std::to_string(sent) +
         ", Received = " + std::to_string(received) + ", Lost = " + std::to_string(lost) + " (" +
         loss + "% loss)\r\n";
}

/// One syslog line as the monitor frames it.
struct TSyslogLine {
  int Priority = 0;
  int Sequence = 0;
  std::string Msg;
  int ID = 0;
};

/// The syslog lines that reach port 514 of this namespace from loopback (the
/// announcement, which is no syslog line, is left out).
class TSyslogCapture {
 public:
  TSyslogCapture() : FListener(514) {}

  std::vector<TSyslogLine> Collect() {
    static const std::regex Frame(
        R"(<(-?\d+)>VORLIND:(\d{5}) ([\s\S]*) H="vorlind-test" \(ID=(-?\d+)\))");
    std::vector<TSyslogLine> lines;
    for (const TDatagram& datagram : FListener.Collect()) {
      std::smatch m;
      if (datagram.SourceAddress != "127.0.0.1") continue;
      if (datagram.Data.size() > 4096 || !std::regex_match(datagram.Data, m, Frame)) continue;
      lines.push_back({std::stoi(m[1]), std::stoi(m[2]), m[3], std::stoi(m[4])});
    }
    return lines;
  }

 private:
  TUdpListener FListener;
};

inline std::vector<TSyslogLine> WithID(const std::vector<TSyslogLine>& lines, int id) {
  std::vector<TSyslogLine> chosen;
  for (const TSyslogLine& line : lines)
    if (line.ID == id) chosen.push_back(line);
  return chosen;
}

/// The file names that the report notices among the lines announce.
inline std::vector<std::string> NoticedFiles(const std::vector<TSyslogLine>& lines) {
  static const std::regex Notice(
      R"re(EXCEPTION:Func=main\(\) Trace=\d+ File="(E!VORLIND-\d{17}\.xml)" )re"
      R"re(SelfNameVORLIND Version=2026\.1\.22\.1439)re");
  std::vector<std::string> names;
  for (const TSyslogLine& line : WithID(lines, 5003)) {
    std::smatch m;
    names.push_back(std::regex_match(line.Msg, m, Notice) ? std::string(m[1]) : "?" + line.Msg);
  }
  return names;
}

/// Checks that count probes failed with the message, and that each failure
/// was posted, reported and announced, every announced report being a file
/// of its own in the directory.
inline void ExpectFailuresReported(const std::vector<TSyslogLine>& lines, const TWorkDir& dir,
                                   const std::string& message, size_t count) {
  const std::vector<TSyslogLine> failures = WithID(lines, 10000);
  EXPECT_EQ(failures.size(), count);
  for (const TSyslogLine& failure : failures) {
    EXPECT_EQ(failure.Priority, 1);
    EXPECT_EQ(failure.Msg, message);
  }
  const std::vector<std::string> noticed = NoticedFiles(lines);
  EXPECT_EQ(noticed.size(), count);
  std::vector<std::string> sorted = noticed;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(dir.ReportFiles(), sorted) << "every report announced is written, and no other";
}

/// The target as a regular expression that matches it literally.
inline std::string Literal(const std::string& target) {
  return std::regex_replace(target, std::regex(R"(\.)"), R"(\$&)");
}

/// A state line's pattern: Up with the bytes received, or Down.
inline std::string UpLine(const std::string& target, int bytes, const std::string& time = R"(\d+)") {
  return Literal(target) + R"( is Up\. Bytes Rx=)" + std::to_string(bytes) + R"(\. Time=)" + time +
         R"(ms\. Link change delta=\d+s\.)";
}

inline std::string DownLine(const std::string& target, const std::string& time) {
  return Literal(target) + R"( is Down\. Time=)" + time + R"(ms\. Link change delta=\d+s\.)";
}

/// Exactly count state lines, each matching the pattern.
inline void ExpectStateLinesExactly(const std::string& out, const std::string& pattern, size_t count) {
  EXPECT_EQ(Lines(Series(out)).size(), count) << out;
  ExpectStateLines(out, pattern, count);
}

/// The command prefix of an ordinary user: uid and gid 65534, no
/// capabilities.
inline const std::vector<std::string> Unprivileged = {"setpriv",
                                               "--reuid=65534",
                                               "--regid=65534",
                                               "--clear-groups",
                                               "--inh-caps=-all",
                                               "--bounding-set=-all",
                                               "--"};

/// The ICMP datagram socket's group range of this namespace.
inline void AllowGroups(const std::string& range) {
  ASSERT_EQ(Shell("sysctl -q -w net.ipv4.ping_group_range='" + range + "'"), 0);
}

/// A working directory that the ordinary user may write reports to.
struct TSharedWorkDir : TWorkDir {
  TSharedWorkDir() { std::filesystem::permissions(Path(), std::filesystem::perms::all); }
};

/// A raw socket's count of the ICMP (or, with AF_INET6, ICMPv6) messages
/// that arrive in this namespace while it lives, by type and identifier (of
/// the message or of the request an error quotes). Neighbour discovery,
/// which carries no identifier, is counted whatever it carries.
class TIcmpCounter {
 public:
  explicit TIcmpCounter(uint16_t identifier, int family = AF_INET);
  ~TIcmpCounter();
  TIcmpCounter(const TIcmpCounter&) = delete;
  TIcmpCounter& operator=(const TIcmpCounter&) = delete;

  /// Messages of the type carrying the identifier, counted so far.
  int Count(uint8_t type) const { return FCounts[type].load(); }

 private:
  void Watch();

  uint16_t FIdentifier;
  int FFamily;
  int FSocket = -1;
  std::atomic<bool> FStop{false};
  std::atomic<int> FCounts[256] = {};
  std::thread FThread;
};

/// A peer host whose kernel does not answer echo requests: its address is
/// prefix + "2", ours prefix + "1", as "198.51.100." (a /24) or
/// "2001:db8:a::" (a /64).
std::unique_ptr<TPeerHost> SilentPeer(const std::string& link, const std::string& prefix);

/// Our ICMP responder in the peer, with its socket open on return.
std::unique_ptr<TBackgroundProcess> StartResponder(const TPeerHost& peer,
                                                   const std::vector<std::string>& args);

/// A foreign pinger: icmp_flood with the identifier and the monitor's own
/// sequence number 3489, every 10 ms for up to a minute, with the further
/// options. With peer, it runs inside the peer's namespace.
std::unique_ptr<TBackgroundProcess> StartFlood(const std::string& address, uint16_t identifier,
                                               const TPeerHost* peer = nullptr, uint8_t type = 8,
                                               const std::vector<std::string>& options = {});

/// True inside the private namespaces that the tests run in (in-netns.sh
/// names the host so): only there may a test take links down or mount.
inline bool InTestNamespace() {
  char name[256] = {};
  return gethostname(name, sizeof name - 1) == 0 && std::string(name) == "vorlind-test";
}

/// An identifier that no process of this test uses.
inline uint16_t ForeignIdentifier() { return static_cast<uint16_t>(getpid() ^ 0x5A5A); }

}  // namespace reliability
