/*
 * Each call builds an independent InotifyTreeWatch that the caller owns; destroying it stops the
 * watching, and a failed setup throws out of the call.
 */
#include "platform/linux/InotifyDirectoryWatcher.h"

#ifdef __linux__
#include "platform/linux/InotifyTreeWatch.h"

namespace quillvex {

std::unique_ptr<DirectoryWatcher::Subscription> InotifyDirectoryWatcher::watch(
    const std::filesystem::path& folder, EventHandler onEvent, ErrorHandler onError) {
    return std::make_unique<InotifyTreeWatch>(folder, std::move(onEvent), std::move(onError),
                                              pairingWindow_);
}

}  // namespace quillvex
#endif
