#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace quillvex {

/// The error of a file call that just failed: errno's code, with what was being done and to
/// which path.
inline std::system_error errnoFailure(const std::string& what, const std::filesystem::path& path) {
    return std::system_error(errno, std::generic_category(), what + " " + path.string());
}

}  // namespace quillvex
