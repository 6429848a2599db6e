// Test support on Windows: running a program with its output captured, a
// UDP listener, and a scratch folder.
#pragma once

#include <string>
#include <vector>

struct TWinProcessResult {
  std::string Out;    // standard output, byte for byte
  std::string Err;    // standard error
  int ExitCode = -1;  // -1 when it timed out
  bool TimedOut = false;
};

/// Runs program with the arguments (each quoted as the C runtime splits
/// them) in workDir when given, its standard output and error captured
/// through pipes; waits at most timeoutMs and then ends it.
TWinProcessResult RunWinProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workDir = "", int timeoutMs = 60000);

/// The full path of a file given relative to the folder of this test program.
std::string BesideThisProgram(const std::string& relativePath);

struct TWinDatagram {
  std::string Data;
  std::string SourceAddress;
};

/// Collects the UDP datagrams that reach address:port; ready on return.
class TWinUdpListener {
 public:
  explicit TWinUdpListener(int port, const std::string& address = "0.0.0.0");
  ~TWinUdpListener();
  TWinUdpListener(const TWinUdpListener&) = delete;
  TWinUdpListener& operator=(const TWinUdpListener&) = delete;

  /// The datagrams that have arrived since the last call, in order of
  /// arrival; waits until none has come for quietMs.
  std::vector<TWinDatagram> Collect(int quietMs = 300);

 private:
  unsigned long long FSocket;
};

/// A new folder in the temporary folder, removed with its content at the end.
class TWinScratchFolder {
 public:
  TWinScratchFolder();
  ~TWinScratchFolder();
  TWinScratchFolder(const TWinScratchFolder&) = delete;
  TWinScratchFolder& operator=(const TWinScratchFolder&) = delete;

  /// The names of the folder's entries, sorted.
  std::vector<std::string> Entries() const;
  /// The bytes of one of its files.
  std::string Read(const std::string& name) const;

  std::string Path;
};
