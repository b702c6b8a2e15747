/*
 * Translates a window message and its wParam into a session event with a reason, or into nothing
 * when the message is of no interest. It keeps no state, so the result depends on the two
 * arguments alone. On Windows, the assertions stop the build if a constant differs from the system
 * headers.
 */
#include "platform/windows/WindowsSessionMessages.h"

#ifdef _WIN32
#include <windows.h>
#include <wtsapi32.h>

static_assert(quillvex::winmsg::kQueryEndSession == WM_QUERYENDSESSION);
static_assert(quillvex::winmsg::kEndSession == WM_ENDSESSION);
static_assert(quillvex::winmsg::kPowerBroadcast == WM_POWERBROADCAST);
static_assert(quillvex::winmsg::kSessionChange == WM_WTSSESSION_CHANGE);
static_assert(quillvex::winmsg::kSuspend == PBT_APMSUSPEND);
static_assert(quillvex::winmsg::kConsoleDisconnect == WTS_CONSOLE_DISCONNECT);
static_assert(quillvex::winmsg::kSessionLock == WTS_SESSION_LOCK);
#endif

namespace quillvex {

std::optional<WindowsSessionMessage> sessionMessageOf(unsigned message, std::uintptr_t wParam) {
    using namespace sessionreasons;
    // wParam has a meaning only within its message: 0x4 is a suspend under kPowerBroadcast but
    // yields nothing under kSessionChange.
    switch (message) {
        case winmsg::kSessionChange:
            if (wParam == winmsg::kSessionLock)
                return {{SessionEvent::kScreenLocked, kScreenLocked}};
            if (wParam == winmsg::kConsoleDisconnect)
                return {{SessionEvent::kSessionEnding, kSessionInactive}};
            return std::nullopt;
        case winmsg::kPowerBroadcast:
            if (wParam == winmsg::kSuspend) return {{SessionEvent::kSleeping, kSleeping}};
            return std::nullopt;
        case winmsg::kQueryEndSession:
            // Reported already at the question, so a session that then really ends yields the same
            // event twice.
            return {{SessionEvent::kSessionEnding, kSessionEnding}};
        case winmsg::kEndSession:
            // FALSE: another program refused, and the session goes on.
            if (wParam != 0) return {{SessionEvent::kSessionEnding, kSessionEnding}};
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace quillvex
