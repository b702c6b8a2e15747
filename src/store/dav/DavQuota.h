#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace quillvex {

class NativeHost;

/// The disk quota that PROPFIND reports for directories. Refreshed lazily, at most once every
/// ten seconds, from the native host's "getDiskSpace" for the backend's location; a vault
/// whose backend names no location reports a fixed 100 GiB with 50 GiB free. A failed or
/// malformed answer keeps the last values. Safe to use from several threads.
class DavQuota {
  public:
    using Clock = std::chrono::steady_clock;
    using ClockSource = std::function<Clock::time_point()>;

    static constexpr std::int64_t kFixedTotal = 107374182400;
    static constexpr std::int64_t kFixedFree = 53687091200;
    static constexpr std::chrono::seconds kRefreshInterval{10};

    struct Values {
        std::int64_t total = kFixedTotal;
        std::int64_t free = kFixedFree;
    };

    explicit DavQuota(NativeHost& host, ClockSource now = Clock::now);

    /// `location` is asked for only when a refresh is due; an empty function stands for a
    /// store without a backend, which never refreshes.
    void refresh(const std::function<std::optional<std::filesystem::path>()>& location);
    Values current() const;

  private:
    NativeHost& host_;
    ClockSource now_;
    mutable std::mutex mutex_;
    Values values_;
    std::optional<Clock::time_point> lastCheck_;
};

}  // namespace quillvex
