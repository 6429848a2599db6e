#include "PeerHost.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "Process.h"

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
      Shell(FLocalEnter + "ip addr add " + localAddress + " dev " + localLink) != 0 ||
      Shell(FLocalEnter + "ip link set " + localLink + " up") != 0 ||
      Run("ip link set lo up && ip addr add " + peerAddress +
          " dev peer0 && ip link set peer0 up") != 0 ||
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

std::string TPeerHost::Enter() const { return "nsenter -t " + std::to_string(FPid) + " -n "; }

int TPeerHost::Run(const std::string& command) const {
  return Shell(Enter() + "sh -c '" + command + "'");
}
