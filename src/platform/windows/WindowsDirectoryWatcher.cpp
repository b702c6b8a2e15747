/*
 * Builds one independent session per call and hands its ownership to the caller; the watcher
 * itself keeps no state between calls.
 */
#include "platform/windows/WindowsDirectoryWatcher.h"

#ifdef _WIN32
#include "platform/windows/WindowsWatcherSession.h"

namespace quillvex {

std::unique_ptr<DirectoryWatcher::Subscription> WindowsDirectoryWatcher::watch(
    const std::filesystem::path& folder, EventHandler onEvent, ErrorHandler onError) {
    return std::make_unique<WindowsWatcherSession>(folder, std::move(onEvent), std::move(onError));
}

}  // namespace quillvex
#endif
