#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillvex {

/// The Exec key of a desktop entry, as the freedesktop.org Desktop Entry format writes it:
/// arguments quoted where they hold reserved characters, "%" doubled (field codes), and the
/// whole value escaped as a desktop-entry string. The two functions are inverse, so any
/// executable path (spaces, quotes, dollars, backslashes) survives a write and a read.
namespace xdgexec {

/// The Exec value that runs `arguments` (program first).
std::string encode(const std::vector<std::string>& arguments);
/// The arguments of an Exec value. Throws std::runtime_error for an unterminated quote.
std::vector<std::string> decode(std::string_view value);

/// Desktop-entry string escaping (\s \n \t \r \\) of any value.
std::string escapeString(std::string_view text);
std::string unescapeString(std::string_view value);

}  // namespace xdgexec
}  // namespace quillvex
