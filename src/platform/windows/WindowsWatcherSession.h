#pragma once

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <thread>

#include "platform/DirectoryWatcher.h"
#include "platform/windows/WindowsChangeTranslator.h"

namespace quillvex {

/// One live watch of a folder and its whole sub-tree through ReadDirectoryChangesW, read
/// with overlapped I/O by a thread of its own so that the destructor can stop it at once.
/// The records become events through a WindowsChangeTranslator.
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
    WindowsChangeTranslator translator_;
    DirectoryWatcher::EventHandler onEvent_;
    DirectoryWatcher::ErrorHandler onError_;
    HANDLE directory_ = INVALID_HANDLE_VALUE;
    HANDLE stopEvent_ = nullptr;
    HANDLE ioEvent_ = nullptr;
    std::thread thread_;
};

}  // namespace quillvex
#endif
