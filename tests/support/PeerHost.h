// Test hosts of our own: each a network namespace held by a child process,
// joined to the namespace of the test by a veth pair. The namespace, its
// link and everything in it end with the object.
#pragma once

#include <sys/types.h>

#include <string>

class TPeerHost {
 public:
  /// A new namespace whose link "peer0" has peerAddress, joined to a link
  /// of the given name in the test's namespace that has localAddress. The
  /// addresses carry their prefix, as "198.51.100.1/24". Loopback is up.
  /// With behind, the local link is made in that peer's namespace instead,
  /// so that the new host sits behind it, as behind a router.
  TPeerHost(const std::string& localLink, const std::string& localAddress,
            const std::string& peerAddress, const TPeerHost* behind = nullptr);
  ~TPeerHost();
  TPeerHost(const TPeerHost&) = delete;
  TPeerHost& operator=(const TPeerHost&) = delete;

  /// Runs a shell command inside the peer's namespace; returns its exit code.
  int Run(const std::string& command) const;

  /// The command prefix that runs a program inside the peer's namespace.
  std::string Enter() const;

  pid_t Pid() const { return FPid; }

 private:
  bool WaitUntilUp() const;
  void Release();

  pid_t FPid = -1;
  std::string FLocalLink;
  std::string FLocalEnter;  // the command prefix that reaches the local link
};
