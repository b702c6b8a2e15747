#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvex::cli {

/// A command line that does not fit the command's grammar (exit code 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What one command accepts: options with a value (some repeatable) and switches.
struct CommandGrammar {
    std::set<std::string> valueOptions;
    std::set<std::string> repeatableOptions;
    std::set<std::string> switches;
    std::size_t minPositionals = 0;
    std::size_t maxPositionals = 0;
};

/// `quillvex-cli [--config-dir DIR] COMMAND [options]`, parsed.
class CommandLine {
public:
    /// Splits off the global options and the command name; `--help` anywhere asks for help.
    static CommandLine parse(const std::vector<std::string>& arguments);

    /// Checks the command's options against its grammar; throws UsageError.
    void validate(const CommandGrammar& grammar);

    const std::string& command() const { return command_; }
    const std::optional<std::string>& configDir() const { return configDir_; }
    bool helpRequested() const { return help_; }
    /// `--version` (or `-V`) before the command.
    bool versionRequested() const { return version_; }
    /// `--verbose` (or `-v`) anywhere: a line per file request and the libraries' own notes.
    bool verbose() const { return verbose_; }

    bool has(const std::string& name) const { return values_.count(name) > 0 || switches_.count(name) > 0; }
    std::optional<std::string> value(const std::string& name) const;
    std::vector<std::string> values(const std::string& name) const;
    const std::vector<std::string>& positionals() const { return positionals_; }
    /// An integer option within [min, max]; throws UsageError otherwise.
    std::optional<long long> integer(const std::string& name, long long min, long long max) const;

private:
    std::string command_;
    std::optional<std::string> configDir_;
    bool help_ = false;
    bool version_ = false;
    bool verbose_ = false;
    std::multimap<std::string, std::string> values_;
    std::set<std::string> switches_;
    std::vector<std::string> positionals_;
    std::vector<std::string> raw_;
};

}  // namespace quillvex::cli
