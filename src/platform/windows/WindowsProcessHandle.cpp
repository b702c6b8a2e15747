/*
 * Waits for, polls and ends one child process through the handle it owns. The waiting methods rest
 * on waitFor, which also reads the exit code.
 */
#include "platform/windows/WindowsProcessHandle.h"

#ifdef _WIN32
#include <windows.h>

namespace quillvex {

WindowsProcessHandle::WindowsProcessHandle(void* process) : process_(process) {}

WindowsProcessHandle::~WindowsProcessHandle() {
    CloseHandle(static_cast<HANDLE>(process_));
}

bool WindowsProcessHandle::isRunning() {
    // A zero timeout polls without blocking; no exit code means still running.
    return !waitFor(std::chrono::milliseconds(0));
}

int WindowsProcessHandle::wait() {
    WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
    // An ended process stays signalled, so this second wait succeeds at once and the optional
    // holds a code.
    return *waitFor(std::chrono::milliseconds(0));
}

std::optional<int> WindowsProcessHandle::waitFor(std::chrono::milliseconds timeout) {
    if (WaitForSingleObject(static_cast<HANDLE>(process_), static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(process_), &code);
    return static_cast<int>(code);
}

void WindowsProcessHandle::terminate() noexcept {
    if (isRunning()) {
        TerminateProcess(static_cast<HANDLE>(process_), 1);
        // TerminateProcess returns before the child is gone, so wait for its actual end.
        WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
    }
}

void WindowsProcessHandle::kill() noexcept {
    // TerminateProcess already ends the process at once.
    terminate();
}

}  // namespace quillvex

#endif  // _WIN32
