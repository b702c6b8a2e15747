#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/DirectoryWatcher.h"

namespace quillvex {

/// One live recursive watch through inotify: a watch per folder of the tree, kept in step as
/// folders appear, move and vanish, read by a thread of its own.
///
/// inotify is not recursive, so a new folder gets its own watch when its creation is seen;
/// whatever was put into it before that watch existed is found by scanning it and reported
/// as created. inotify reports a rename as two halves sharing a cookie; they are joined into
/// one move event, and a lone first half (the entry left the tree) becomes a move of the old
/// path with no destination once no second half follows within the pairing window. A file
/// counts as modified when a writer closes it: one event per save rather than one per write
/// call, and with the file's final length.
class InotifyTreeWatch : public DirectoryWatcher::Subscription {
  public:
    InotifyTreeWatch(const std::filesystem::path& root, DirectoryWatcher::EventHandler onEvent,
                     DirectoryWatcher::ErrorHandler onError,
                     std::chrono::milliseconds pairingWindow);
    ~InotifyTreeWatch() override;

    InotifyTreeWatch(const InotifyTreeWatch&) = delete;
    InotifyTreeWatch& operator=(const InotifyTreeWatch&) = delete;

  private:
    struct PendingMove {
        std::uint32_t cookie = 0;
        std::filesystem::path path;
        bool isDirectory = false;
    };

    void run();
    void readEvents();
    void handle(int wd, std::uint32_t mask, std::uint32_t cookie, const char* name);
    /// Adds watches for every folder below `top` (whose own watch exists), reporting what it
    /// finds as created when `reportContents`.
    void watchContents(const std::filesystem::path& top, bool reportContents);
    bool addWatch(const std::filesystem::path& folder);
    void flushPendingMove();
    void renameWatchedFolders(const std::filesystem::path& from, const std::filesystem::path& to);
    void forgetWatchedFolders(const std::filesystem::path& folder);
    void report(DirectoryEventKind kind, std::filesystem::path path, bool isDirectory,
                std::optional<std::filesystem::path> destination = std::nullopt);
    void closeDescriptors();

    std::filesystem::path root_;
    DirectoryWatcher::EventHandler onEvent_;
    DirectoryWatcher::ErrorHandler onError_;
    std::chrono::milliseconds pairingWindow_;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    int rootWd_ = -1;
    std::unordered_map<int, std::filesystem::path> folders_;
    std::optional<PendingMove> pendingMove_;
    std::thread thread_;
};

}  // namespace quillvex
