// Two stock kernel routers on one LAN: ours forwards the monitor's requests
// to the other one, on the link they came in on, and tells the monitor so
// with a redirect every time, since this host, as hardening guides ask,
// ignores redirects. The redirect is advice: every probe is Up.
#include <gtest/gtest.h>

#include "MonitorProcess.h"

namespace reliability {
namespace {

constexpr uint8_t IcmpRedirect = 5, Icmp6Redirect = 137;

// The LAN is a bridge in the test's namespace holding this host's address,
// with router 1 (.2, ::2) and router 2 (.3, ::3) on it; the target
// (10.42.0.2, 2001:db8:42::2) sits behind router 2, and this host and
// router 1 reach it through router 1 and router 2 respectively.
class TTwoRouterLan {
 public:
  TTwoRouterLan() {
    EXPECT_EQ(Shell("sysctl -q -w net.ipv4.conf.all.accept_redirects=0 "
                    "net.ipv4.conf.default.accept_redirects=0 "
                    "net.ipv6.conf.all.accept_redirects=0 "
                    "net.ipv6.conf.default.accept_redirects=0"),
              0);
    EXPECT_TRUE(FRouter1.AddAddresses("2001:db8:41::101/64", "2001:db8:41::2/64"));
    EXPECT_TRUE(FRouter2.AddAddresses("2001:db8:41::102/64", "2001:db8:41::3/64"));
    EXPECT_TRUE(FTarget.AddAddresses("2001:db8:42::1/64", "2001:db8:42::2/64"));
    EXPECT_TRUE(FRouter1.Forward());
    EXPECT_TRUE(FRouter2.Forward());
    EXPECT_EQ(FTarget.Run("ip route add default via 10.42.0.1 && "
                          "ip -6 route add default via 2001:db8:42::1"),
              0);
    // An IPv6 redirect names the better router by its link-local address,
    // so router 1 routes through that one.
    EXPECT_EQ(FRouter2.Run("ip -6 addr add fe80::3/64 dev peer0 nodad"), 0);
    EXPECT_EQ(FRouter1.Run("ip route add 10.42.0.0/24 via 10.41.0.3 && "
                           "ip -6 route add 2001:db8:42::/64 via fe80::3 dev peer0"),
              0);
    EXPECT_EQ(Shell("ip link add vrd-lan type bridge && "
                    "sysctl -q -w net.ipv6.conf.vrd-lan.accept_dad=0 && "
                    "ip addr flush dev vrd-1 && ip addr flush dev vrd-2 && "
                    "ip link set vrd-1 master vrd-lan && ip link set vrd-2 master vrd-lan && "
                    "ip link set vrd-lan up && ip addr add 10.41.0.1/24 dev vrd-lan && "
                    "ip -6 addr add 2001:db8:41::1/64 dev vrd-lan nodad && "
                    "ip route add 10.42.0.0/24 via 10.41.0.2 && "
                    "ip -6 route add 2001:db8:42::/64 via 2001:db8:41::2"),
              0);
  }
  ~TTwoRouterLan() { Shell("ip link del vrd-lan"); }

 private:
  TPeerHost FRouter1{"vrd-1", "10.41.0.101/24", "10.41.0.2/24"};
  TPeerHost FRouter2{"vrd-2", "10.41.0.102/24", "10.41.0.3/24"};
  TPeerHost FTarget{"vrd-t", "10.42.0.1/24", "10.42.0.2/24", &FRouter2};
};

struct TRedirectCase {
  std::string Target;
  int Bytes;
  int Family;
  uint8_t Redirect;
};

// Every probe Up, with no failure line, message or report.
void ExpectEveryProbeUp(const TProcessResult& result, const TWorkDir& dir, TSyslogCapture& syslog,
                        const std::string& target, int bytes) {
  EXPECT_EQ(result.ExitCode, 0);
  ExpectStateLinesExactly(result.Out, UpLine(target, bytes), 4);
  EXPECT_NE(result.Out.find(Statistics(target, 4, 4, 0, "0.00")), std::string::npos) << result.Out;
  EXPECT_EQ(result.Out.find("main():"), std::string::npos) << "no failure line";
  EXPECT_TRUE(dir.ReportFiles().empty());
  for (const TSyslogLine& line : syslog.Collect()) {
    EXPECT_NE(line.Priority, 1) << "no failure message: " << line.Msg;
  }
}

// The monitor runs as the first process of a PID namespace, so that its
// requests, and the redirects that quote them, carry identifier 1.
void ExpectRedirectsPassedOver(const TRedirectCase& c) {
  SCOPED_TRACE(c.Target);
  const TWorkDir dir;
  TSyslogCapture syslog;
  const TTwoRouterLan lan;
  const TIcmpCounter counter(1, c.Family);
  const TProcessResult result = RunMonitor({c.Target, "-s"}, dir, {"unshare", "--pid", "--fork"});
  ExpectEveryProbeUp(result, dir, syslog, c.Target, c.Bytes);
  EXPECT_GE(counter.Count(c.Redirect), 1) << "router 1 sent redirects";
}

TEST(Redirects, AreAdviceAndEveryProbeIsUp) {
  ExpectRedirectsPassedOver({"10.42.0.2", 72, AF_INET, IcmpRedirect});
}

TEST(Redirects, AreAdviceAndEveryProbeIsUpOverIPv6) {
  ExpectRedirectsPassedOver({"2001:db8:42::2", 92, AF_INET6, Icmp6Redirect});
}

// An ICMP datagram socket hears of a redirect through its error queue.
TEST(Redirects, AreAdviceOnTheDatagramSocketOfAnOrdinaryUser) {
  AllowGroups("65534 65534");
  const struct {
    std::string Target;
    int Bytes;
  } cases[] = {{"10.42.0.2", 72}, {"2001:db8:42::2", 92}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Target);
    const TSharedWorkDir dir;
    TSyslogCapture syslog;
    const TTwoRouterLan lan;
    ExpectEveryProbeUp(RunMonitor({c.Target, "-s"}, dir, Unprivileged), dir, syslog, c.Target,
                       c.Bytes);
  }
}

}  // namespace
}  // namespace reliability
