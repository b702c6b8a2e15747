#pragma once

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "platform/DirectoryWatcher.h"

namespace quillvex {

/// One live watch of a folder and its whole sub-tree through ReadDirectoryChangesW, read
/// with overlapped I/O by a thread of its own so that the destructor can stop it at once.
///
/// The two halves of a rename arrive as an old-name and a new-name record and are joined
/// into one move event. Windows reports an entry moved out of the tree as removed and one
/// moved in as added. Modified records of folders (their time stamps change whenever an
/// entry is added) are left out, so "modify" means a file's content was written.
class WindowsWatcherSession : public DirectoryWatcher::Subscription {
  public:
    WindowsWatcherSession(const std::filesystem::path& root, DirectoryWatcher::EventHandler onEvent,
                          DirectoryWatcher::ErrorHandler onError);
    ~WindowsWatcherSession() override;

    WindowsWatcherSession(const WindowsWatcherSession&) = delete;
    WindowsWatcherSession& operator=(const WindowsWatcherSession&) = delete;

  private:
    void run();
    void dispatch(const FILE_NOTIFY_INFORMATION& record);
    void closeHandles();

    std::filesystem::path root_;
    DirectoryWatcher::EventHandler onEvent_;
    DirectoryWatcher::ErrorHandler onError_;
    HANDLE directory_ = INVALID_HANDLE_VALUE;
    HANDLE stopEvent_ = nullptr;
    HANDLE ioEvent_ = nullptr;
    std::optional<std::filesystem::path> renamedFrom_;
    std::thread thread_;
};

}  // namespace quillvex
#endif
