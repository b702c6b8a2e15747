#pragma once

#include <chrono>
#include <string>

namespace quillvex {

/// What an unlock tells about this machine.
struct DeviceTrustRecord {
    bool isTrusted = false;
    std::string deviceFingerprint;
    std::string deviceName;
    /// Local date and time, "YYYY-MM-DD HH:MM:SS.mmm" with three more digits of
    /// microseconds when they are not zero.
    std::string lastVerified;

    bool operator==(const DeviceTrustRecord&) const = default;

    /// The name this build reports for the machine.
    static const char* const kDeviceName;

    static std::string formatLocalTime(std::chrono::system_clock::time_point time);
    /// This machine's network name, as conflict copies of its files name it on another
    /// device; empty when it cannot be read.
    static std::string machineName();
};

}  // namespace quillvex
