/*
 * Binds the platform-neutral interface to one implementation at compile time, so callers need no
 * platform headers or conditionals of their own.
 */
#include "platform/DirectoryWatcher.h"

#ifdef _WIN32
#include "platform/windows/WindowsDirectoryWatcher.h"
#else
#include "platform/linux/InotifyDirectoryWatcher.h"
#endif

namespace quillvex {

std::shared_ptr<DirectoryWatcher> makeDirectoryWatcher() {
#ifdef _WIN32
    return std::make_shared<WindowsDirectoryWatcher>();
#else
    return std::make_shared<InotifyDirectoryWatcher>();
#endif
}

}  // namespace quillvex
