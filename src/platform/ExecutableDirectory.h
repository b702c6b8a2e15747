#pragma once

#include <filesystem>

namespace quillvex {

/// The folder holding the running executable (ApplicationFolders tells where its assets are).
/// Throws std::runtime_error when the system cannot tell.
std::filesystem::path executableDirectory();

}  // namespace quillvex
