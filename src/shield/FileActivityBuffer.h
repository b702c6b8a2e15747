#pragma once

#include <deque>

#include "platform/DirectoryWatcher.h"
#include "shield/FileActivityRecord.h"
#include "shield/ShieldClock.h"
#include "shield/SlidingWindowFeatures.h"

namespace quillvex {

/// The recent change events of the watched folder and the per-second figures drawn from them.
///
/// A window covers the last 5 seconds, strictly (an event exactly 5 seconds old is out);
/// records are kept for 10 seconds and dropped only when the next window is computed, so
/// between two windows nothing bounds the buffer.
class FileActivityBuffer {
  public:
    static constexpr auto kWindowLength = std::chrono::seconds(5);
    static constexpr auto kRetention = std::chrono::seconds(10);

    explicit FileActivityBuffer(ShieldClock clock = steadyShieldClock());

    /// Appends a record of `event` stamped with the current time and the length of the file
    /// the event names (0 when there is none or it cannot be read).
    void recordEvent(const DirectoryEvent& event);

    /// Drops the records older than the retention and returns the figures of the window.
    /// Rates are per second of the full window, however long watching has run.
    SlidingWindowFeatures computeWindow();

    void clear() { records_.clear(); }
    const std::deque<FileActivityRecord>& records() const { return records_; }

  private:
    ShieldClock clock_;
    std::deque<FileActivityRecord> records_;
};

}  // namespace quillvex
