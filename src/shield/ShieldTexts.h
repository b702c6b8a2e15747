/*
 * Holds the wording of the shield's status messages as compile-time string views, which the
 * monitor and the controller copy into a std::string before storing or extending them.
 */
#pragma once

#include <string_view>

namespace quillvex::shieldtexts {

// Status lines of the monitor.
inline constexpr std::string_view kDirectoryMissing = "Error: Directory does not exist";
inline constexpr std::string_view kMonitoringActivePrefix = "Monitoring active: ";
// Followed by the watcher's own error text or that of the exception its start threw.
inline constexpr std::string_view kWatcherErrorPrefix = "Watcher error: ";
inline constexpr std::string_view kMonitorStopped = "Monitoring stopped";

// Messages of the controller's state.
inline constexpr std::string_view kInactive = "System inactive";
inline constexpr std::string_view kCalibratingStart =
    "Calibrating system... Please perform normal tasks.";
// Set by the controller itself, while kMonitorStopped is a line on the monitor's status stream.
inline constexpr std::string_view kStopped = "Monitoring stopped.";
// Wraps the count: "Calibrating: " + "12/30" + " samples logged."
inline constexpr std::string_view kCalibratingPrefix = "Calibrating: ";
inline constexpr std::string_view kCalibratingSuffix = " samples logged.";
inline constexpr std::string_view kCalibrationComplete = "Calibration complete. Monitoring active.";
inline constexpr std::string_view kCalibrationFailedPrefix = "Calibration failed during fitting: ";
inline constexpr std::string_view kAlert = "ALERT: ANOMALOUS ACTIVITY DETECTED!";
inline constexpr std::string_view kActive = "Monitoring active.";
inline constexpr std::string_view kAlarmReset = "Alarm reset. Monitoring resumed.";

}  // namespace quillvex::shieldtexts
