#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quillvex {

/// The date form of WebDAV properties (getlastmodified).
class HttpDate {
  public:
    using TimePoint = std::chrono::system_clock::time_point;

    /// RFC 1123 form in UTC, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
    static std::string format(TimePoint time);
};

}  // namespace quillvex
