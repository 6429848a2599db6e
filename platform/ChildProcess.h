// A command run beside the program through the system's shell, in a process
// group of its own. One implementation file per system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/// What became of a command that was started.
struct TChildStatus {
  bool bRunning = true;
  bool bExited = false;  ///< it ended by itself, with ExitCode
  int ExitCode = 0;
  int Signal = 0;  ///< POSIX: the signal that ended it, when it did not exit
};

/// A started command: the process id (POSIX), an index of this layer
/// (Windows); 0 is none.
using TChildId = int64_t;

/// Starts the command through the system's shell (POSIX `/bin/sh -c`, on
/// Windows `cmd.exe /c`) with the program's environment and the variables
/// ("NAME=value") in it, those replacing any of the same names. The child
/// has a process group (on Windows a job) of its own, none of the program's
/// capabilities and no descriptor or handle but standard input, output and
/// error. Returns its id, or 0 with the system's reason in problem.
TChildId StartShellCommand(const std::string& command, const std::vector<std::string>& variables,
                           std::string& problem);

/// Whether the command still runs; once it has ended, it is reaped and its
/// id is no longer valid.
TChildStatus PollChild(TChildId child);

/// Ends the command with every process of its group, reaps it and tells
/// what became of it.
TChildStatus EndChild(TChildId child);

}  // namespace platform
