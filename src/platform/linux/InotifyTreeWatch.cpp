/*
 * Turns the raw inotify records of a folder tree into create, modify, remove and move events. The
 * constructor opens the descriptors, watches the root and the folders below it, and starts the
 * thread last; from there run() polls, readEvents() splits the buffer and handle() acts on each
 * record. A record carries only a watch descriptor and a bare name, so the map from descriptor to
 * folder path has to follow folder moves. The map and the pending move need no lock, because once
 * the thread runs nothing else touches them.
 */
#include "platform/linux/InotifyTreeWatch.h"

#ifdef __linux__
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

namespace quillvex {
namespace {

namespace fs = std::filesystem;

// IN_DONT_FOLLOW: a symbolic link to a folder is an entry of the tree, not part of it, so a
// link back up the tree cannot make the watch endless.
constexpr std::uint32_t kFolderMask = IN_CREATE | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                      IN_DONT_FOLLOW;

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Compares whole path components, not characters: /a/bc is not within /a/b, while /a/b counts as
// within itself.
bool isWithin(const fs::path& path, const fs::path& folder) {
    auto [folderEnd, pathIt] =
        std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end();
}

// Expects `path` to lie within `from`. With path /t/a/x, from /t/a and to /t/b, the three
// components /, t and a are skipped and x is appended, giving /t/b/x; a path equal to `from`
// becomes `to` itself.
fs::path rebase(const fs::path& path, const fs::path& from, const fs::path& to) {
    fs::path result = to;
    auto it = path.begin();
    for (auto f = from.begin(); f != from.end(); ++f) ++it;
    for (; it != path.end(); ++it) result /= *it;
    return result;
}

}  // namespace

InotifyTreeWatch::InotifyTreeWatch(const fs::path& root, DirectoryWatcher::EventHandler onEvent,
                                   DirectoryWatcher::ErrorHandler onError,
                                   std::chrono::milliseconds pairingWindow)
    : root_(root),
      onEvent_(std::move(onEvent)),
      onError_(std::move(onError)),
      pairingWindow_(pairingWindow) {
    // Non-blocking, because readEvents() reads until EAGAIN; a blocking read would hold the thread
    // there, deaf to the wake-up descriptor.
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ < 0) throw DirectoryWatchError(systemError("Cannot start inotify", errno));
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        // Saved before the close calls, which may change errno.
        const int error = errno;
        closeDescriptors();
        throw DirectoryWatchError(systemError("Cannot create the wake-up descriptor", error));
    }
    rootWd_ = ::inotify_add_watch(inotifyFd_, root_.c_str(), kFolderMask);
    if (rootWd_ < 0) {
        const int error = errno;
        closeDescriptors();
        throw DirectoryWatchError(systemError("Cannot watch " + root_.string(), error));
    }
    folders_[rootWd_] = root_;
    // Contents present before the watch are not news; only their folders need watches.
    watchContents(root_, false);
    thread_ = std::thread([this] { run(); });
}

// Wakes the thread out of poll() and closes the descriptors only after it has ended. The join
// waits for a handler that is still running, so a handler must not destroy its own subscription.
InotifyTreeWatch::~InotifyTreeWatch() {
    const std::uint64_t one = 1;
    // The eventfd counter cannot overflow with one write, so this write cannot fail.
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    closeDescriptors();
}

void InotifyTreeWatch::closeDescriptors() {
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    inotifyFd_ = wakeFd_ = -1;
}

void InotifyTreeWatch::run() {
    while (true) {
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Only a pending first half limits the wait: with a window of 20 ms, 20 ms of silence
        // makes poll() return 0 and the move is flushed. Otherwise the thread sleeps until
        // something happens.
        const int timeout = pendingMove_ ? static_cast<int>(pairingWindow_.count()) : -1;
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            onError_(systemError("Waiting for file events failed", errno));
            return;
        }
        // Tested before the events, so a request to stop wins even when more records are waiting.
        if (fds[1].revents & POLLIN) return;
        if (ready == 0) {
            flushPendingMove();
            continue;
        }
        if (fds[0].revents & POLLIN) readEvents();
    }
}

void InotifyTreeWatch::readEvents() {
    // Aligned because the records are read in place through a cast pointer.
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
        const ssize_t length = ::read(inotifyFd_, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) onError_(systemError("Reading file events failed", errno));
            return;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            handle(event->wd, event->mask, event->cookie, event->len ? event->name : "");
            // The name's length includes its padding, so it leads exactly to the next record: a
            // 16-byte header with a len of 16 moves the offset by 32.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void InotifyTreeWatch::handle(int wd, std::uint32_t mask, std::uint32_t cookie, const char* name) {
    // Anything but the matching second half settles the pending move first, which keeps reports in
    // order and at most one move pending. With cookie 7 pending, IN_MOVED_TO with cookie 7 passes,
    // while an IN_CREATE or a cookie 8 flushes it.
    if (pendingMove_ && !((mask & IN_MOVED_TO) && cookie == pendingMove_->cookie)) {
        flushPendingMove();
    }
    // An overflow record belongs to no watch (its wd is -1), so it must be caught before the
    // lookup below, which would drop it silently.
    if (mask & IN_Q_OVERFLOW) {
        onError_("Too many file changes at once; some events were lost");
        return;
    }
    // Sent when a watch ends, either with its folder or through inotify_rm_watch. In the second
    // case the entry is gone already, and erasing a missing key does nothing.
    if (mask & IN_IGNORED) {
        folders_.erase(wd);
        return;
    }
    const auto folder = folders_.find(wd);
    if (folder == folders_.end()) return;  // a folder already forgotten; its last words
    if (wd == rootWd_ && (mask & IN_DELETE_SELF)) {
        onError_("The watched folder was deleted: " + root_.string());
        return;
    }
    if (wd == rootWd_ && (mask & IN_MOVE_SELF)) {
        onError_("The watched folder was moved away: " + root_.string());
        return;
    }
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) return;  // seen from the parent already

    const fs::path path = folder->second / name;
    const bool isDirectory = mask & IN_ISDIR;
    if (mask & IN_CREATE) {
        if (isDirectory) {
            // Watch first, then tell: whoever reacts to the new folder by writing into it
            // is already seen. What landed there before the watch is found by the scan.
            const bool watched = addWatch(path);
            report(DirectoryEventKind::create, path, true);
            if (watched) watchContents(path, true);
        } else {
            report(DirectoryEventKind::create, path, false);
        }
    } else if (mask & IN_CLOSE_WRITE) {
        report(DirectoryEventKind::modify, path, false);
    } else if (mask & IN_DELETE) {
        report(DirectoryEventKind::remove, path, isDirectory);
    } else if (mask & IN_MOVED_FROM) {
        pendingMove_ = PendingMove{cookie, path, isDirectory};
    } else if (mask & IN_MOVED_TO) {
        // A move still pending here has this record's cookie, since the check at the top flushed
        // any other.
        if (pendingMove_) {
            auto from = std::move(pendingMove_->path);
            pendingMove_.reset();
            if (isDirectory) renameWatchedFolders(from, path);
            report(DirectoryEventKind::move, std::move(from), isDirectory, path);
        } else {
            // Moved in from outside the tree: new here. Its contents are old, only its
            // folders need watches.
            const bool watched = isDirectory && addWatch(path);
            report(DirectoryEventKind::create, path, isDirectory);
            if (watched) watchContents(path, false);
        }
    }
}

void InotifyTreeWatch::flushPendingMove() {
    if (!pendingMove_) return;
    PendingMove left = std::move(*pendingMove_);
    pendingMove_.reset();
    // The folder lives on outside the tree and its watches with it; left in place, they would go
    // on reporting changes under the old path.
    if (left.isDirectory) forgetWatchedFolders(left.path);
    report(DirectoryEventKind::move, std::move(left.path), left.isDirectory);
}

bool InotifyTreeWatch::addWatch(const fs::path& folder) {
    const int wd = ::inotify_add_watch(inotifyFd_, folder.c_str(), kFolderMask);
    if (wd < 0) {
        // Gone again already, or not a folder after all: nothing to watch, nothing to say.
        if (errno == ENOENT || errno == ENOTDIR) return false;
        onError_(systemError("Cannot watch " + folder.string(), errno));
        return false;
    }
    // inotify returns the same descriptor for a folder it already watches, so a repeated call
    // updates the path instead of adding a second entry.
    folders_[wd] = folder;
    return true;
}

// Works through the tree with a queue, and each folder is watched before it is listed. An entry
// appearing in between is therefore not missed, though it may be reported both by the scan and by
// its own event. The error-code overloads let the listing of a folder that vanishes meanwhile
// simply end.
void InotifyTreeWatch::watchContents(const fs::path& top, bool reportContents) {
    std::deque<fs::path> queue{top};
    while (!queue.empty()) {
        const fs::path folder = std::move(queue.front());
        queue.pop_front();
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code typeError;
            // is_directory() follows symbolic links, so the second test is what keeps linked
            // folders out, in line with IN_DONT_FOLLOW.
            const bool isFolder = it->is_directory(typeError) && !it->is_symlink(typeError);
            const bool watched = isFolder && addWatch(it->path());
            if (reportContents) report(DirectoryEventKind::create, it->path(), isFolder);
            if (watched) queue.push_back(it->path());
        }
    }
}

// A watch belongs to the folder itself, not to its path, so it survives the rename and only the
// stored paths of the folder and those below it change.
void InotifyTreeWatch::renameWatchedFolders(const fs::path& from, const fs::path& to) {
    for (auto& [wd, folder] : folders_) {
        if (isWithin(folder, from)) folder = rebase(folder, from, to);
    }
}

void InotifyTreeWatch::forgetWatchedFolders(const fs::path& folder) {
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (it->first != rootWd_ && isWithin(it->second, folder)) {
            ::inotify_rm_watch(inotifyFd_, it->first);
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
}

void InotifyTreeWatch::report(DirectoryEventKind kind, fs::path path, bool isDirectory,
                              std::optional<fs::path> destination) {
    onEvent_(DirectoryEvent{kind, std::move(path), std::move(destination), isDirectory});
}

}  // namespace quillvex
#endif
