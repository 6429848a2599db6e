// The history program's command line and run, apart from main() so that
// tests can run it in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace history {

/// Exit codes that scripts can tell apart.
enum TExitCode : int {
  ExitOk = 0,
  ExitUnreadable = 1,  ///< a file could not be opened or read, or an output written
  ExitUsage = 2,       ///< a wrong command line: an unknown option, one without its value, ...
  ExitMalformed = 3,   ///< a line could not be read, with --strict
  ExitNoMemory = 4,    ///< the system gave too little memory for the record
  ExitNothing = 5      ///< no monitor line, or none of the links and the window asked for;
                       ///< the outputs are written, empty
};

/// Runs the program on its arguments (without the program's name).
int RunHistory(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace history
