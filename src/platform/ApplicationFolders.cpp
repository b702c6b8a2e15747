#include "platform/ApplicationFolders.h"

#include <system_error>

#include "platform/ExecutableDirectory.h"

// The installed data and library folders as seen from the installed executable's folder; the
// build writes them from its install layout.
#ifndef QUILLVEX_DATA_FROM_BIN
#define QUILLVEX_DATA_FROM_BIN "../share/quillvex"
#endif
#ifndef QUILLVEX_LIBRARY_FROM_BIN
#define QUILLVEX_LIBRARY_FROM_BIN "../lib/quillvex"
#endif

namespace quillvex {

ApplicationFolders ApplicationFolders::forExecutableIn(
    const std::filesystem::path& executableDirectory) {
    std::error_code error;
    if (std::filesystem::is_directory(executableDirectory / "assets", error))
        return {executableDirectory, executableDirectory};
    return {(executableDirectory / QUILLVEX_DATA_FROM_BIN).lexically_normal(),
            (executableDirectory / QUILLVEX_LIBRARY_FROM_BIN).lexically_normal()};
}

ApplicationFolders ApplicationFolders::ofThisProgram() {
    return forExecutableIn(executableDirectory());
}

}  // namespace quillvex
