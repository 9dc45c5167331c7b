#pragma once

// Runs a shell command as a separate program and keeps what it printed: for
// the suites that test the built tools from the outside.

#include <string>

namespace fieldpot::testsupport {

struct ProgramResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status;       // exit status; -1 when it did not exit (a signal) or could not start
};

// Runs `command` with /bin/sh in `dir` (the current directory when empty).
// Standard input is /dev/null and both outputs are pipes, so the program sees
// no terminal.
ProgramResult runProgram(const std::string& command, const std::string& dir = "");

}  // namespace fieldpot::testsupport
