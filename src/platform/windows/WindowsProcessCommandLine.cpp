#include "platform/windows/WindowsProcessCommandLine.h"

#include <algorithm>
#include <cctype>

namespace quillvex {
namespace {

bool isCmd(const std::string& program) {
    const auto separator = program.find_last_of("\\/");
    std::string name = separator == std::string::npos ? program : program.substr(separator + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name == "cmd.exe" || name == "cmd";
}

// The program name is split differently from the arguments: it ends at the closing quote and
// knows no escapes, so plain quotes suffice (a quote cannot occur in a file name).
std::string quoteProgram(const std::string& program) {
    return program.find_first_of(" \t") == std::string::npos && !program.empty()
               ? program
               : "\"" + program + "\"";
}

}  // namespace

std::string WindowsProcessCommandLine::quoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote: double them there, and escape
        // the quote itself.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows: trailing backslashes must not escape it.
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

std::string WindowsProcessCommandLine::build(const ProcessCommand& command) {
    std::string line = quoteProgram(command.program);
    const bool cmd = isCmd(command.program);
    for (std::size_t i = 0; i < command.args.size(); ++i) {
        const auto& argument = command.args[i];
        if (cmd && (argument == "/c" || argument == "/C") && i + 1 < command.args.size()) {
            // Everything after the switch is one command for cmd.exe to read itself.
            std::string rest;
            for (std::size_t j = i + 1; j < command.args.size(); ++j) {
                rest += (j > i + 1 ? " " : "") + command.args[j];
            }
            return line + " " + argument + " \"" + rest + "\"";
        }
        line += " " + quoteArgument(argument);
    }
    return line;
}

}  // namespace quillvex
