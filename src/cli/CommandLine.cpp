/*
 * Reads a command line in two passes. The first takes the global options up to the first plain
 * word, which becomes the command, and keeps the rest raw; validation then sorts that rest by the
 * command's grammar. Lookups by name and the positionals are filled by validation, so they are
 * empty before it runs.
 */
#include "cli/CommandLine.h"

#include <charconv>

namespace quillvex::cli {

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine line;
    std::size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--help" || a == "-h") {
            line.help_ = true;
        } else if (a == "--version" || a == "-V") {
            line.version_ = true;
        } else if (a == "--verbose" || a == "-v") {
            line.verbose_ = true;
        } else if (a == "--config-dir") {
            // Tested before the index moves on, so a trailing --config-dir is a usage error and
            // not a read past the end.
            if (i + 1 >= arguments.size()) throw UsageError("--config-dir needs a folder");
            line.configDir_ = arguments[++i];
        } else if (a.rfind("--config-dir=", 0) == 0) {
            // The prefix is 13 characters long, so "--config-dir=/tmp/q" leaves "/tmp/q".
            line.configDir_ = a.substr(13);
        } else if (a.rfind("-", 0) == 0) {
            throw UsageError("Unknown option before the command: " + a);
        } else {
            line.command_ = a;
            ++i;
            break;
        }
    }
    for (; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // Help stays in the raw list, where validation skips it, while verbose is taken out here;
        // left in, -v would count as a positional and --verbose would be looked up in the grammar.
        if (a == "--help" || a == "-h") line.help_ = true;
        if (a == "--verbose" || a == "-v") {
            line.verbose_ = true;
            continue;
        }
        line.raw_.push_back(a);
    }
    return line;
}

void CommandLine::validate(const CommandGrammar& grammar) {
    // Cleared first, so validating again starts from nothing.
    values_.clear();
    switches_.clear();
    positionals_.clear();
    for (std::size_t i = 0; i < raw_.size(); ++i) {
        std::string a = raw_[i];
        if (a == "--help" || a == "-h") continue;
        // Only a double dash marks an option here; a single-dash word counts as a positional.
        if (a.rfind("--", 0) != 0) {
            positionals_.push_back(a);
            continue;
        }
        std::optional<std::string> inlineValue;
        // Split at the first equals sign only: "--ftp-path=a=b" gives the name ftp-path and the
        // value "a=b".
        if (const auto eq = a.find('='); eq != std::string::npos) {
            inlineValue = a.substr(eq + 1);
            a = a.substr(0, eq);
        }
        const std::string name = a.substr(2);
        if (grammar.switches.count(name)) {
            if (inlineValue) throw UsageError("--" + name + " takes no value");
            switches_.insert(name);
        } else if (grammar.valueOptions.count(name) || grammar.repeatableOptions.count(name)) {
            std::string v;
            if (inlineValue) {
                v = *inlineValue;
            } else {
                if (i + 1 >= raw_.size()) throw UsageError("--" + name + " needs a value");
                v = raw_[++i];
            }
            if (!grammar.repeatableOptions.count(name) && values_.count(name)) {
                throw UsageError("--" + name + " is given twice");
            }
            values_.emplace(name, v);
        } else {
            throw UsageError("Unknown option for " + command_ + ": --" + name);
        }
    }
    if (positionals_.size() > grammar.maxPositionals) throw UsageError("Unexpected argument: " + positionals_.back());
    if (positionals_.size() < grammar.minPositionals) throw UsageError("Missing argument");
}

std::optional<std::string> CommandLine::value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> CommandLine::values(const std::string& name) const {
    std::vector<std::string> out;
    // Equal keys keep their insertion order in a multimap, so the values come back in the order
    // they were typed.
    for (auto [it, end] = values_.equal_range(name); it != end; ++it) out.push_back(it->second);
    return out;
}

std::optional<long long> CommandLine::integer(const std::string& name, long long min, long long max) const {
    const auto text = value(name);
    if (!text) return std::nullopt;
    long long parsed = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), parsed);
    // "30s" parses to 30 but stops before the end, so it is refused like an overflow or a number
    // outside the range.
    if (error != std::errc() || end != text->data() + text->size() || parsed < min || parsed > max) {
        throw UsageError("--" + name + " must be a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max));
    }
    return parsed;
}

}  // namespace quillvex::cli
