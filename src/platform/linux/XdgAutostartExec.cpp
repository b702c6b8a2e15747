/*
 * Translates between a list of arguments and the Exec value of a desktop entry, in two layers.
 * Encoding quotes each argument, joins them with spaces and then escapes the whole as a
 * desktop-entry string; decoding removes the string escapes first and splits into arguments
 * second. Both layers use the backslash, so swapping that order would misread the value.
 */
#include "platform/linux/XdgAutostartExec.h"

#include <stdexcept>

namespace quillvex::xdgexec {
namespace {

// Characters that force an argument into double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#`()";
// Characters escaped with a backslash inside double quotes.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// Quotes are added only where needed, and an empty argument needs them or it would vanish between
// two spaces. For example, a$b becomes "a\$b" here, and escapeString later doubles that backslash
// to give "a\\$b" in the file; 100% becomes 100%% without quotes.
std::string quoteArgument(std::string_view argument) {
    std::string out;
    const bool quote =
        argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    if (quote) out += '"';
    for (const char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (quote && kEscapedInQuotes.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

}  // namespace

std::string escapeString(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            // Only a leading space would be lost by readers that trim the value.
            case ' ':
                out += i == 0 ? "\\s" : " ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string unescapeString(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (const char next = value[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            // An unknown escape keeps both characters, so \q stays \q.
            default:
                out += '\\';
                out += next;
        }
    }
    return out;
}

std::string encode(const std::vector<std::string>& arguments) {
    std::string exec;
    for (const auto& argument : arguments) {
        // Even an empty first argument has left two quotes in exec, so exec is empty only before
        // the first argument.
        if (!exec.empty()) exec += ' ';
        exec += quoteArgument(argument);
    }
    return escapeString(exec);
}

std::vector<std::string> decode(std::string_view value) {
    const std::string exec = unescapeString(value);
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // Tested before the quote state because quoteArgument doubles the percent sign inside and
        // outside quotes alike. A single percent sign falls through and is kept literally.
        if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            current += '%';
            inArgument = true;
            ++i;
        } else if (quoted) {
            // Inside quotes a backslash escapes only the four characters that quoteArgument
            // escapes; before any other character it is literal.
            if (c == '\\' && i + 1 < exec.size() &&
                kEscapedInQuotes.find(exec[i + 1]) != std::string_view::npos) {
                current += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == '"') {
            // Setting inArgument here makes "" yield an empty argument. A quote may also open in
            // the middle of one: a"b c"d reads as the single argument ab cd.
            quoted = true;
            inArgument = true;
        } else if (c == ' ' || c == '\t') {
            if (inArgument) arguments.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied before the next
            // argument collects into it.
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted) throw std::runtime_error("Unterminated quote in the Exec value of a desktop entry");
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

}  // namespace quillvex::xdgexec
