#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillvex {

/// When the vault was last read or written through the server, which drives the auto-lock,
/// and the diagnostic line for each such request. Safe to use from several threads.
class DavActivity {
  public:
    using Clock = std::chrono::system_clock;
    /// Receives each diagnostic line without its line feed.
    using LogSink = std::function<void(std::string_view line)>;

    /// Writes the lines to standard output without ever waiting: a line that cannot be
    /// written at once (a full pipe that nobody drains, a reader that went away) is dropped
    /// and counted, and the first drop is said once on standard error. A request must never
    /// wait for, or end with, whoever reads the output.
    static LogSink standardOutput();
    /// Lines that standardOutput() dropped so far.
    static std::uint64_t droppedOutputLines();

    explicit DavActivity(LogSink log = standardOutput());

    /// Notes a request; only reads (GET, HEAD, PROPFIND) and writes (PUT, DELETE, MKCOL,
    /// MOVE, PROPPATCH, COPY) count. `path` is shown as the request named it.
    void record(std::string_view method, std::string_view path);
    std::optional<Clock::time_point> lastActivity() const;

  private:
    static std::optional<std::string_view> kindOf(std::string_view method);

    LogSink log_;
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> last_;
};

}  // namespace quillvex
