#pragma once

#include <functional>
#include <string>

namespace quillvex {

/// The moments the user walks away from an unlocked vault.
enum class SessionEvent {
    kScreenLocked,   // the session's screen locked
    kSleeping,       // the machine is about to sleep or hibernate
    kSessionEnding,  // log-out, user switch or shutdown
};

/// What the watchers report as reasons, shared by every platform.
namespace sessionreasons {
inline constexpr const char* kScreenLocked = "the screen locked";
inline constexpr const char* kSleeping = "the computer is going to sleep";
inline constexpr const char* kShuttingDown = "the computer is shutting down";
inline constexpr const char* kSessionEnding = "the session is ending (log-out or shutdown)";
inline constexpr const char* kSessionInactive =
    "the session was left (log-out or a switch to another user)";
}  // namespace sessionreasons

/// Follows the user's session for the moments the vault should lock.
class SessionWatcher {
  public:
    /// `reason` says what happened, in words that fit "locked because …" ("the screen locked").
    using Listener = std::function<void(SessionEvent event, const std::string& reason)>;

    virtual ~SessionWatcher() = default;

    /// Starts following; events arrive on the caller's thread. Whatever the system cannot
    /// report (no bus, no session manager) is said once on standard output and is no error.
    virtual void start(Listener listener) = 0;
    virtual void stop() = 0;
    /// Asks the system to wait, before it sleeps (`sleep`) or shuts down (`shutdown`), until
    /// the delay is released: held while the vault is unlocked, so that it can lock first.
    /// Does nothing where the system offers no such delay.
    virtual void holdDelay(bool sleep, bool shutdown) = 0;
    virtual void releaseDelay() = 0;
};

}  // namespace quillvex
