#pragma once

#include <chrono>
#include <functional>

namespace quillvex {

/// Time of the shield's activity records. A monotonic clock: a wall-clock step (daylight
/// saving, a time server's correction) must neither empty nor freeze the activity window.
using ShieldTime = std::chrono::time_point<std::chrono::steady_clock, std::chrono::microseconds>;

/// Where the shield reads the current time; tests substitute a clock they move by hand.
using ShieldClock = std::function<ShieldTime()>;

inline ShieldClock steadyShieldClock() {
    return [] {
        return std::chrono::time_point_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now());
    };
}

}  // namespace quillvex
