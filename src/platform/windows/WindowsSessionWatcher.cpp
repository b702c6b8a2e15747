#include "platform/windows/WindowsSessionWatcher.h"

#ifdef _WIN32
#include <wtsapi32.h>

#include <iostream>

#include "platform/windows/WindowsSessionMessages.h"

namespace quillvex {
namespace {

constexpr wchar_t kWindowClass[] = L"QuillvexSessionWatcher";
// Windows ends a program that has not answered the session's end within five seconds and
// gives a suspend about two; the lock gets what is left after the answer.
constexpr DWORD kEndSessionWaitMs = 4000;
constexpr DWORD kSuspendWaitMs = 1500;

void registerClassOnce(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    // A second registration fails with ERROR_CLASS_ALREADY_EXISTS, which is fine.
    RegisterClassExW(&windowClass);
}

}  // namespace

WindowsSessionWatcher::~WindowsSessionWatcher() {
    stop();
}

void WindowsSessionWatcher::start(Listener listener) {
    stop();
    listener_ = std::move(listener);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    registerClassOnce(instance, &WindowsSessionWatcher::windowProcedure);
    SetLastError(ERROR_SUCCESS);  // a class registered before leaves its error behind
    window_ = CreateWindowExW(0, kWindowClass, L"Quillvex", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                              nullptr, instance, this);
    if (!window_) {
        // No desktop to put a window on (a service's session, Wine without a display): a
        // message-only window still gets the session's notifications, not the broadcasts.
        const DWORD error = GetLastError();
        window_ = CreateWindowExW(0, kWindowClass, L"Quillvex", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, instance, this);
        std::cout << "Sleep and log-out cannot be followed here: no window for the system's "
                     "broadcasts (error "
                  << error << ")." << std::endl;
    }
    if (!window_) {
        std::cout << "Screen locks cannot be followed either: no window (error " << GetLastError()
                  << ")." << std::endl;
        return;
    }
    registered_ = WTSRegisterSessionNotification(window_, NOTIFY_FOR_THIS_SESSION) != FALSE;
    if (!registered_) {
        std::cout << "Screen locks cannot be followed: the session's notifications are not "
                     "available (error "
                  << GetLastError() << ")." << std::endl;
    }
}

void WindowsSessionWatcher::stop() {
    if (!window_) return;
    if (registered_) WTSUnRegisterSessionNotification(window_);
    registered_ = false;
    DestroyWindow(window_);
    window_ = nullptr;
    listener_ = nullptr;
}

void WindowsSessionWatcher::holdDelay(bool sleep, bool shutdown) {
    holdSleep_ = sleep;
    holdShutdown_ = shutdown;
}

void WindowsSessionWatcher::releaseDelay() {
    holdSleep_ = false;
    holdShutdown_ = false;
}

LRESULT CALLBACK WindowsSessionWatcher::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                                        LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<WindowsSessionWatcher*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && self->window_ == window) return self->handle(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT WindowsSessionWatcher::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    const auto event = sessionMessageOf(message, wParam);
    if (event && listener_) listener_(event->event, event->reason);
    if (event && event->event == SessionEvent::kSleeping && holdSleep_) {
        waitForRelease(kSuspendWaitMs);
    } else if (message == WM_ENDSESSION && event && holdShutdown_) {
        ShutdownBlockReasonCreate(window_, L"Locking the vault");
        waitForRelease(kEndSessionWaitMs);
        ShutdownBlockReasonDestroy(window_);
    }
    // The session may end: the lock has started, and refusing would only leave the user asking.
    if (message == WM_QUERYENDSESSION) return TRUE;
    if (message == WM_POWERBROADCAST) return TRUE;
    return DefWindowProcW(window_, message, wParam, lParam);
}

void WindowsSessionWatcher::waitForRelease(DWORD limitMs) {
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    while ((holdSleep_ || holdShutdown_) && GetTickCount64() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG queued;
        while (PeekMessageW(&queued, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&queued);
            DispatchMessageW(&queued);
        }
    }
}

}  // namespace quillvex
#endif
