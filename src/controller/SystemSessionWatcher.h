#pragma once

#include <memory>

#include "platform/SessionWatcher.h"

namespace quillvex {

/// The session watcher of this system: the hidden window on Windows, D-Bus elsewhere.
std::unique_ptr<SessionWatcher> makeSystemSessionWatcher();

}  // namespace quillvex
