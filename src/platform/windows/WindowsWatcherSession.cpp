/*
 * Watches a folder tree on Windows with one background thread that reports through two callbacks.
 * The constructor opens the folder and both events before it starts the thread; the destructor
 * signals the stop event, joins the thread and then closes the handles, so they outlive their use.
 * The thread repeats one cycle: start an asynchronous read, wait for its completion or the stop
 * event, then pass the returned records through the translator to the event callback. A failed
 * read ends the watch after one error report, while lost events are reported and watching goes on.
 */
#include "platform/windows/WindowsWatcherSession.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "platform/windows/WindowsText.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
constexpr DWORD kBufferBytes = 64 * 1024;
constexpr char kLostEvents[] = "Too many file changes at once; some events were lost";

std::string windowsError(const std::string& what, DWORD code) {
    return WindowsText::systemMessage(what, code);
}

// dispatch() passes the system's action codes to the translator unchanged, so a mismatch in these
// constants must stop the build.
static_assert(WindowsChangeTranslator::kAdded == FILE_ACTION_ADDED &&
              WindowsChangeTranslator::kRemoved == FILE_ACTION_REMOVED &&
              WindowsChangeTranslator::kModified == FILE_ACTION_MODIFIED &&
              WindowsChangeTranslator::kRenamedOldName == FILE_ACTION_RENAMED_OLD_NAME &&
              WindowsChangeTranslator::kRenamedNewName == FILE_ACTION_RENAMED_NEW_NAME);

}  // namespace

WindowsWatcherSession::WindowsWatcherSession(const fs::path& root,
                                             DirectoryWatcher::EventHandler onEvent,
                                             DirectoryWatcher::ErrorHandler onError)
    : root_(root), translator_(root), onEvent_(std::move(onEvent)), onError_(std::move(onError)) {
    // Backup semantics are required to open a directory at all, and overlapped mode lets run()
    // wait for the stop event while a read is pending.
    directory_ = CreateFileW(
        root_.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (directory_ == INVALID_HANDLE_VALUE) {
        throw DirectoryWatchError(windowsError("Cannot watch " + root_.string(), GetLastError()));
    }
    // Both events are manual-reset and start unsignalled: the stop event stays set once signalled,
    // and run() resets the other before each read.
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ioEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stopEvent_ || !ioEvent_) {
        // The error code is saved first because closing handles may overwrite it. The destructor
        // does not run when a constructor throws, so the handles are closed here.
        const DWORD code = GetLastError();
        closeHandles();
        throw DirectoryWatchError(windowsError("Cannot create the watcher's events", code));
    }
    // Started last, since run() uses the directory handle and both events at once.
    thread_ = std::thread([this] { run(); });
}

// Joining waits for a callback in progress, so the session must not be destroyed from within one
// of its own callbacks.
WindowsWatcherSession::~WindowsWatcherSession() {
    SetEvent(stopEvent_);
    if (thread_.joinable()) thread_.join();
    closeHandles();
}

// A failed CreateFileW gives INVALID_HANDLE_VALUE but a failed CreateEventW gives null, hence the
// two tests. Resetting the fields makes a second call harmless.
void WindowsWatcherSession::closeHandles() {
    if (directory_ != INVALID_HANDLE_VALUE) CloseHandle(directory_);
    if (stopEvent_) CloseHandle(stopEvent_);
    if (ioEvent_) CloseHandle(ioEvent_);
    directory_ = INVALID_HANDLE_VALUE;
    stopEvent_ = ioEvent_ = nullptr;
}

void WindowsWatcherSession::run() {
    // DWORD alignment is what FILE_NOTIFY_INFORMATION records need.
    std::vector<DWORD> buffer(kBufferBytes / sizeof(DWORD));
    while (true) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = ioEvent_;
        ResetEvent(ioEvent_);
        if (!ReadDirectoryChangesW(directory_, buffer.data(), kBufferBytes, TRUE, kNotifyFilter,
                                   nullptr, &overlapped, nullptr)) {
            onError_(windowsError("Watching " + root_.string() + " failed", GetLastError()));
            return;
        }
        // When both are signalled the lower index is returned, so stopping wins over a finished
        // read.
        HANDLE handles[2] = {stopEvent_, ioEvent_};
        const DWORD woken = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        DWORD bytes = 0;
        if (woken != WAIT_OBJECT_0 + 1) {
            // Stopping: the pending read must finish before the buffer goes away.
            CancelIoEx(directory_, &overlapped);
            GetOverlappedResult(directory_, &overlapped, &bytes, TRUE);
            return;
        }
        if (!GetOverlappedResult(directory_, &overlapped, &bytes, FALSE)) {
            const DWORD code = GetLastError();
            if (code == ERROR_NOTIFY_ENUM_DIR) {
                onError_(kLostEvents);
                continue;
            }
            onError_(windowsError("Reading file events of " + root_.string() + " failed", code));
            return;
        }
        if (bytes == 0) {  // the system's own buffer overflowed
            onError_(kLostEvents);
            continue;
        }
        const auto* base = reinterpret_cast<const BYTE*>(buffer.data());
        // NextEntryOffset is relative to the current record, and 0 marks the last one. With
        // offsets 32, 40 and 0, the records start at bytes 0, 32 and 72.
        for (DWORD offset = 0;;) {
            const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + offset);
            dispatch(*record);
            if (record->NextEntryOffset == 0) break;
            offset += record->NextEntryOffset;
        }
    }
}

void WindowsWatcherSession::dispatch(const FILE_NOTIFY_INFORMATION& record) {
    // The name is not null-terminated and its length is in bytes: 10 bytes are 5 UTF-16 units.
    const std::wstring name(record.FileName, record.FileNameLength / sizeof(WCHAR));
    for (const auto& event : translator_.translate(record.Action, name)) onEvent_(event);
}

}  // namespace quillvex
#endif
