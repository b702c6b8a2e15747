#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/SessionWatcher.h"

namespace quillvex {

/// The window messages that tell a Windows program the user walks away, with the values of
/// the Windows headers, so that the translation is plain C++ and tested everywhere.
namespace winmsg {
inline constexpr unsigned kQueryEndSession = 0x0011;       // WM_QUERYENDSESSION
inline constexpr unsigned kEndSession = 0x0016;            // WM_ENDSESSION
inline constexpr unsigned kPowerBroadcast = 0x0218;        // WM_POWERBROADCAST
inline constexpr unsigned kSessionChange = 0x02B1;         // WM_WTSSESSION_CHANGE
inline constexpr std::uintptr_t kSuspend = 0x4;            // PBT_APMSUSPEND
inline constexpr std::uintptr_t kConsoleDisconnect = 0x2;  // WTS_CONSOLE_DISCONNECT
inline constexpr std::uintptr_t kSessionLock = 0x7;        // WTS_SESSION_LOCK
}  // namespace winmsg

struct WindowsSessionMessage {
    SessionEvent event;
    std::string reason;
};

/// The event a window message means, if any (`wParam` as the message carries it).
std::optional<WindowsSessionMessage> sessionMessageOf(unsigned message, std::uintptr_t wParam);

}  // namespace quillvex
