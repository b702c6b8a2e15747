#pragma once

#include <chrono>

#include "platform/DirectoryWatcher.h"

namespace quillvex {

/// Linux directory watcher over inotify; each subscription is an `InotifyTreeWatch`.
class InotifyDirectoryWatcher : public DirectoryWatcher {
  public:
    /// `pairingWindow`: how long the second half of a rename may lag behind the first before
    /// the first is taken as a move out of the tree.
    explicit InotifyDirectoryWatcher(
        std::chrono::milliseconds pairingWindow = std::chrono::milliseconds(20))
        : pairingWindow_(pairingWindow) {}

    std::unique_ptr<Subscription> watch(const std::filesystem::path& folder, EventHandler onEvent,
                                        ErrorHandler onError) override;

  private:
    std::chrono::milliseconds pairingWindow_;
};

}  // namespace quillvex
