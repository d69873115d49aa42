#pragma once
// The built program started as an operator starts it: a process of its own, through the shell
// (under Wine for the Windows build), its output in files of the test's folder.

#include <string>

#include "testkit/cli_outcome.h"

namespace kestrune::testkit {

// A path quoted for the shell that runs the program.
std::string ShellQuoted(const std::string& path);

// Runs `program` (the build's own path) with `arguments`, already quoted as the shell needs them;
// its stdout and stderr go through the files "out" and "err" in `folder`.
CliOutcome RunProgramProcess(const std::string& program, const std::string& arguments,
                             const std::string& folder);

}  // namespace kestrune::testkit
