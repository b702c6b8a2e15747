/*
 * Chooses the session watcher at compile time, so callers depend only on the SessionWatcher
 * interface and not on a platform's header.
 */
#include "controller/SystemSessionWatcher.h"

#ifdef _WIN32
#include "platform/windows/WindowsSessionWatcher.h"
#else
#include "controller/dbus/DbusSessionWatcher.h"
#endif

namespace quillvex {

std::unique_ptr<SessionWatcher> makeSystemSessionWatcher() {
#ifdef _WIN32
    return std::make_unique<WindowsSessionWatcher>();
#else
    return std::make_unique<DbusSessionWatcher>();
#endif
}

}  // namespace quillvex
