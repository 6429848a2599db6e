#include "PeerHost.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "Process.h"

namespace {

// An IPv6 address is usable at once only without duplicate address
// detection, which would hold it back for a second or more. The link-local
// address matters too: a router asks for a neighbour from it when it
// forwards, so the link goes without the detection altogether.
std::string AddAddress(const std::string& address, const std::string& link) {
  const bool bIPv6 = address.find(':') != std::string::npos;
  return "ip addr add " + address + " dev " + link + (bIPv6 ? " nodad" : "");
}

std::string SkipAddressDetection(const std::string& link) {
  return "sysctl -q -w net.ipv6.conf." + link + ".accept_dad=0";
}

}  // namespace

TPeerHost::TPeerHost(const std::string& localLink, const std::string& localAddress,
                     const std::string& peerAddress, const TPeerHost* behind)
    : FLocalLink(localLink), FLocalEnter(behind ? behind->Enter() : "") {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe");
  FPid = fork();
  if (FPid == 0) {
    close(ready[0]);
    if (unshare(CLONE_NEWNET) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();  // holds the namespace until killed
  }
  close(ready[1]);
  char byte = 0;
  const bool started = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  const std::string pid = std::to_string(FPid);
  if (!started ||
      Shell(FLocalEnter + "ip link add " + localLink + " type veth peer name peer0 netns " + pid) !=
          0 ||
      Shell(FLocalEnter + SkipAddressDetection(localLink)) != 0 ||
      Shell(FLocalEnter + AddAddress(localAddress, localLink)) != 0 ||
      Shell(FLocalEnter + "ip link set " + localLink + " up") != 0 ||
      Run("ip link set lo up && " + SkipAddressDetection("peer0") + " && " +
          AddAddress(peerAddress, "peer0") + " && ip link set peer0 up") != 0 ||
      !WaitUntilUp()) {
    Release();
    throw std::runtime_error("cannot set up the peer namespace");
  }
}

TPeerHost::~TPeerHost() { Release(); }

// The kernel starts sending on a new link only once it has seen its carrier,
// which it may do up to a second later; packets sent before are dropped.
bool TPeerHost::WaitUntilUp() const {
  const std::string up = "ip -o link show dev ";
  for (int attempt = 0; attempt < 250; ++attempt) {
    if (Shell(FLocalEnter + up + FLocalLink + " | grep -q 'state UP'") == 0 &&
        Run(up + "peer0 | grep -q \"state UP\"") == 0) {
      return true;
    }
    usleep(20000);
  }
  return false;
}

void TPeerHost::Release() {
  if (FPid <= 0) return;
  kill(FPid, SIGKILL);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
  if (FLocalEnter.empty()) Shell("ip link del " + FLocalLink + " 2>/dev/null");
}

bool TPeerHost::AddAddresses(const std::string& localAddress,
                             const std::string& peerAddress) const {
  return Shell(FLocalEnter + AddAddress(localAddress, FLocalLink)) == 0 &&
         Run(AddAddress(peerAddress, "peer0")) == 0;
}

bool TPeerHost::Forward() const {
  return Run("sysctl -q -w net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1 "
             "net.ipv4.icmp_ratelimit=0 net.ipv6.icmp.ratelimit=0") == 0;
}

std::string TPeerHost::Enter() const { return "nsenter -t " + std::to_string(FPid) + " -n "; }

int TPeerHost::Run(const std::string& command) const {
  return Shell(Enter() + "sh -c '" + command + "'");
}
