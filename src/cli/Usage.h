#pragma once

#include <string>

namespace quillvex::cli {

/// The usage text of one command, or of the whole program for an empty or unknown name.
std::string usageText(const std::string& command);

/// What a usage error shows: the command's synopsis (or the program's) and where to read more.
std::string shortUsage(const std::string& command);

}  // namespace quillvex::cli
