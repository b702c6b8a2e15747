#pragma once

#include <chrono>
#include <functional>

namespace quillvex::cli {

/// Turns the event loop at least once, then until `done` holds, asleep while nothing happens:
/// `done` is checked after each batch of events and at least every `period`, never in a busy
/// loop.
void waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds period = std::chrono::milliseconds(50));

}  // namespace quillvex::cli
