#pragma once

#include <filesystem>

namespace quillvex {

/// Where the program finds the files it loads at run time: "assets" (fonts, icons, the face
/// model) and "blobs" (libraries loaded by name). Run from its build folder, or installed on
/// Windows, the program keeps both beside its executable. Installed under a Unix prefix, it
/// keeps them in the prefix's data and library folders, found relative to the executable so
/// that a prefix can be moved and the source or build folders are never consulted.
struct ApplicationFolders {
    std::filesystem::path data;     ///< holds "assets"
    std::filesystem::path library;  ///< holds "blobs"

    std::filesystem::path assets() const { return data / "assets"; }

    /// The folders of a program whose executable sits in `executableDirectory`.
    static ApplicationFolders forExecutableIn(const std::filesystem::path& executableDirectory);
    /// The folders of the running program. Throws std::runtime_error when the system cannot
    /// tell where its executable is.
    static ApplicationFolders ofThisProgram();
};

}  // namespace quillvex
