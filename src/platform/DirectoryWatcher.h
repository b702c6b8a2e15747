#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillvex {

/// What happened to an entry of a watched tree.
enum class DirectoryEventKind { create, modify, remove, move };

/// One change reported by a `DirectoryWatcher`.
struct DirectoryEvent {
    DirectoryEventKind kind = DirectoryEventKind::create;
    /// The entry the event names; for a move, the old path.
    std::filesystem::path path;
    /// For a move inside the watched tree, the new path; none for a move out of the tree.
    std::optional<std::filesystem::path> destination;
    bool isDirectory = false;

    bool operator==(const DirectoryEvent&) const = default;
};

/// The watch could not be set up (missing folder, no watcher resources).
class DirectoryWatchError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Recursive directory watcher: reports create, modify, delete and move events for a folder
/// and every sub-folder, including sub-folders created after the watch began.
///
/// Handlers run on a thread owned by the subscription, one call at a time and in the order
/// the platform reported the changes (trouble met while `watch` sets up the sub-folders is
/// reported from `watch` itself); they must not throw or block for long, because events queue
/// up in the kernel meanwhile. Destroying the subscription stops the watch, and no handler
/// runs after the destructor has returned.
class DirectoryWatcher {
  public:
    using EventHandler = std::function<void(const DirectoryEvent&)>;
    /// Problems while watching (lost events, the watched folder removed). The watch stays.
    using ErrorHandler = std::function<void(const std::string&)>;

    class Subscription {
      public:
        virtual ~Subscription() = default;
    };

    virtual ~DirectoryWatcher() = default;

    /// Starts watching `folder`. Throws DirectoryWatchError when the watch cannot start.
    virtual std::unique_ptr<Subscription> watch(const std::filesystem::path& folder,
                                                EventHandler onEvent, ErrorHandler onError) = 0;
};

/// The watcher of the platform this program was built for (inotify on Linux,
/// ReadDirectoryChangesW on Windows).
std::shared_ptr<DirectoryWatcher> makeDirectoryWatcher();

}  // namespace quillvex
