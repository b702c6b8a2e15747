#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillvex {

/// The index's text form of a UTC time: "YYYY-MM-DDTHH:MM:SS.mmm" followed by three more
/// digits of microseconds unless those are zero, then "Z".
std::string formatIsoTimestamp(std::chrono::system_clock::time_point time);

/// Reads an ISO 8601 date-time in extended form: a date, optionally "T" and a time with
/// minutes, seconds and a fraction (point or comma), and an offset ("Z", "+HH:MM", "+HHMM",
/// "+HH"); a time without offset is local time, a date alone is midnight UTC. None when the
/// text is not such a date-time.
std::optional<std::chrono::system_clock::time_point> parseIsoTimestamp(std::string_view text);

}  // namespace quillvex
