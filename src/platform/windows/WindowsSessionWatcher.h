#pragma once

#ifdef _WIN32
#include <windows.h>

#include "platform/SessionWatcher.h"

namespace quillvex {

/// Follows the session through a hidden top-level window of the calling thread (a message-only
/// window would miss the broadcasts of power and session end): session changes registered
/// with WTSRegisterSessionNotification, suspend and the session's end. Where no top-level
/// window can be made (no desktop), a message-only one follows the session's changes alone. The
/// thread must pump its messages, as Qt's event loop does.
///
/// Windows has no delay to take ahead of time: while the delay is held, a suspend or the
/// session's end waits here, pumping messages, until it is released or the time Windows
/// grants is nearly over, with the reason shown on the shutdown screen.
class WindowsSessionWatcher : public SessionWatcher {
  public:
    WindowsSessionWatcher() = default;
    ~WindowsSessionWatcher() override;
    WindowsSessionWatcher(const WindowsSessionWatcher&) = delete;
    WindowsSessionWatcher& operator=(const WindowsSessionWatcher&) = delete;

    void start(Listener listener) override;
    void stop() override;
    void holdDelay(bool sleep, bool shutdown) override;
    void releaseDelay() override;

    /// The hidden window (tests post messages to it); null when not started.
    HWND window() const { return window_; }

  private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    /// Pumps messages until the delay is released or `limitMs` passed.
    void waitForRelease(DWORD limitMs);

    Listener listener_;
    HWND window_ = nullptr;
    bool registered_ = false;
    bool holdSleep_ = false;
    bool holdShutdown_ = false;
};

}  // namespace quillvex
#endif
