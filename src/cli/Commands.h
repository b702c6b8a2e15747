#pragma once

#include <iostream>

#include "cli/CommandLine.h"

namespace quillvex::cli {

/// Exit codes of the program.
/// kInterrupted: stopped by Ctrl+C before it was done (128 + SIGINT, as shells report it).
enum ExitCode { kSuccess = 0, kFailure = 1, kUsage = 2, kInterrupted = 130 };

/// Standard streams of a run; tests give their own.
struct Console {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

/// Runs the parsed command; returns the exit code. Throws UsageError for a bad command line.
int runCommand(CommandLine& line, Console& console);

}  // namespace quillvex::cli
