#pragma once

#include "platform/DirectoryWatcher.h"

namespace quillvex {

/// Windows directory watcher over ReadDirectoryChangesW with the whole sub-tree watched;
/// each subscription is a `WindowsWatcherSession`.
class WindowsDirectoryWatcher : public DirectoryWatcher {
  public:
    std::unique_ptr<Subscription> watch(const std::filesystem::path& folder, EventHandler onEvent,
                                        ErrorHandler onError) override;
};

}  // namespace quillvex
