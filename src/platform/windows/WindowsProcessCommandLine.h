#pragma once

#include <string>

#include "platform/ProcessRunner.h"

namespace quillvex {

/// The one command-line text that Windows hands to a new process, built so that the program
/// receives exactly the arguments of the command.
///
/// Programs split their command line by the C runtime's rules (quotes, and backslashes only
/// before a quote), which is how arguments are quoted here. cmd.exe is the exception: after
/// "/c" it takes the rest of the line as a command of its own and strips one outer pair of
/// quotes, so that text is passed inside plain quotes, unescaped.
class WindowsProcessCommandLine {
  public:
    /// UTF-8, like the command.
    static std::string build(const ProcessCommand& command);

    /// One argument quoted by the C runtime's rules (unchanged when it needs no quotes).
    static std::string quoteArgument(const std::string& argument);
};

}  // namespace quillvex
