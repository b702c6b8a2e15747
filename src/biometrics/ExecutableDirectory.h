#pragma once

#include <filesystem>

namespace quillvex {

/// The folder holding the running executable, where the application's assets and bundled
/// libraries sit. Throws std::runtime_error when the system cannot tell.
std::filesystem::path executableDirectory();

}  // namespace quillvex
