#pragma once

#include <string>

namespace quillvex::cli {

/// The usage text of one command, or of the whole program for an empty or unknown name.
std::string usageText(const std::string& command);

}  // namespace quillvex::cli
