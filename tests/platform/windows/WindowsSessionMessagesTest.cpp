#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/WindowsSessionMessages.h"

#ifdef _WIN32
#include "platform/windows/WindowsSessionWatcher.h"
#endif

namespace quillvex {
namespace {

struct SessionMessageCase {
    unsigned message;
    std::uintptr_t wParam;
    std::optional<SessionEvent> event;
    const char* reason;
};

// The messages that mean the user walks away, and their neighbours that do not.
const SessionMessageCase kCases[] = {
    {winmsg::kSessionChange, winmsg::kSessionLock, SessionEvent::kScreenLocked,
     sessionreasons::kScreenLocked},
    {winmsg::kSessionChange, winmsg::kConsoleDisconnect, SessionEvent::kSessionEnding,
     sessionreasons::kSessionInactive},
    {winmsg::kSessionChange, 0x8 /* WTS_SESSION_UNLOCK */, std::nullopt, ""},
    {winmsg::kSessionChange, 0x1 /* WTS_CONSOLE_CONNECT */, std::nullopt, ""},
    {winmsg::kPowerBroadcast, winmsg::kSuspend, SessionEvent::kSleeping, sessionreasons::kSleeping},
    {winmsg::kPowerBroadcast, 0x7 /* PBT_APMRESUMESUSPEND */, std::nullopt, ""},
    {winmsg::kPowerBroadcast, 0x12 /* PBT_APMRESUMEAUTOMATIC */, std::nullopt, ""},
    {winmsg::kQueryEndSession, 0, SessionEvent::kSessionEnding, sessionreasons::kSessionEnding},
    {winmsg::kEndSession, 1, SessionEvent::kSessionEnding, sessionreasons::kSessionEnding},
    // Another program refused the end: the session goes on.
    {winmsg::kEndSession, 0, std::nullopt, ""},
    {0x0010 /* WM_CLOSE */, 0, std::nullopt, ""},
};

TEST(WindowsSessionMessagesTest, OnlyTheMessagesOfWalkingAwayAreEvents) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.message) + "/" + std::to_string(c.wParam));
        const auto translated = sessionMessageOf(c.message, c.wParam);
        ASSERT_EQ(translated.has_value(), c.event.has_value());
        if (!translated) continue;
        EXPECT_EQ(translated->event, *c.event);
        EXPECT_EQ(translated->reason, c.reason);
    }
}

#ifdef _WIN32
// Windows itself (Wine in CI): messages posted to the watcher's hidden window arrive as events.
TEST(WindowsSessionWatcherTest, PostedSessionAndPowerMessagesBecomeEvents) {
    WindowsSessionWatcher watcher;
    std::vector<SessionEvent> seen;
    watcher.start([&seen](SessionEvent event, const std::string&) { seen.push_back(event); });
    ASSERT_NE(watcher.window(), nullptr);
    for (const auto& c : kCases) {
        // The session's end is sent by Windows, not posted; it is answered in the table above.
        if (c.message == winmsg::kQueryEndSession || c.message == winmsg::kEndSession) continue;
        SCOPED_TRACE(std::to_string(c.message) + "/" + std::to_string(c.wParam));
        seen.clear();
        ASSERT_TRUE(PostMessageW(watcher.window(), c.message, c.wParam, 0));
        MSG queued;
        while (PeekMessageW(&queued, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&queued);
        if (c.event) {
            EXPECT_EQ(seen, std::vector<SessionEvent>{*c.event});
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }
    // Stopped, the window is gone and nothing more is reported.
    const HWND window = watcher.window();
    watcher.stop();
    seen.clear();
    EXPECT_FALSE(PostMessageW(window, winmsg::kPowerBroadcast, winmsg::kSuspend, 0));
    EXPECT_TRUE(seen.empty());
}

WindowsSessionWatcher* releasedByTimer = nullptr;

void CALLBACK releaseOnTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    releasedByTimer->releaseDelay();
}

TEST(WindowsSessionWatcherTest, TheSessionsEndWaitsUntilTheDelayIsReleased) {
    WindowsSessionWatcher watcher;
    int ends = 0;
    watcher.start([&ends](SessionEvent event, const std::string&) {
        if (event == SessionEvent::kSessionEnding) ++ends;
    });
    ASSERT_NE(watcher.window(), nullptr);
    EXPECT_EQ(SendMessageW(watcher.window(), WM_QUERYENDSESSION, 0, 0), TRUE) << "never refused";

    // The lock finishing while the session's end waits: a timer the wait itself dispatches.
    watcher.holdDelay(true, true);
    releasedByTimer = &watcher;
    SetTimer(nullptr, 0, 300, releaseOnTimer);
    const ULONGLONG before = GetTickCount64();
    SendMessageW(watcher.window(), WM_ENDSESSION, TRUE, 0);
    const ULONGLONG waited = GetTickCount64() - before;
    EXPECT_GE(waited, 250u) << "the end waited for the release";
    EXPECT_LT(waited, 3500u) << "and no longer";
    EXPECT_EQ(ends, 2);
}
#endif

}  // namespace
}  // namespace quillvex
