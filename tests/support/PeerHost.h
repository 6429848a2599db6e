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
  /// addresses carry their prefix, as "198.51.100.1/24" or
  /// "2001:db8:1::1/64". Both links skip IPv6 duplicate address detection,
  /// so that every address, link-local ones too, is usable on return.
  /// Loopback is up.
  /// With behind, the local link is made in that peer's namespace instead,
  /// so that the new host sits behind it, as behind a router.
  TPeerHost(const std::string& localLink, const std::string& localAddress,
            const std::string& peerAddress, const TPeerHost* behind = nullptr);
  ~TPeerHost();
  TPeerHost(const TPeerHost&) = delete;
  TPeerHost& operator=(const TPeerHost&) = delete;

  /// Adds a further pair of addresses (of the other family, say) to the two
  /// ends of the link, as the constructor does; false when that fails.
  bool AddAddresses(const std::string& localAddress, const std::string& peerAddress) const;

  /// Makes the peer a router: it forwards IPv4 and IPv6 between its links,
  /// and sends ICMP errors without rate limits. False when that fails.
  bool Forward() const;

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
