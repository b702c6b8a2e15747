#pragma once

#include <memory>

#include "platform/DirectoryWatcher.h"
#include "shield/FileActivityBuffer.h"
#include "shield/ShieldMonitor.h"
#include "shield/TaskRunner.h"

namespace quillvex {

/// Watches one folder tree and publishes its activity figures once a second, with status
/// lines about starting, stopping and watcher trouble.
///
/// Lives on its runner's thread: call it there. Watcher events arrive on the watcher's own
/// thread and are handed to the runner, so they interleave with ticks one step at a time; the
/// events of an earlier watch that are still queued when it stops are dropped.
class RansomwareMonitor : public ShieldMonitor {
  public:
    static constexpr auto kTickInterval = std::chrono::seconds(1);

    RansomwareMonitor(TaskRunner& runner, std::shared_ptr<DirectoryWatcher> watcher,
                      ShieldClock clock = steadyShieldClock());
    ~RansomwareMonitor() override;

    RansomwareMonitor(const RansomwareMonitor&) = delete;
    RansomwareMonitor& operator=(const RansomwareMonitor&) = delete;

    /// Stops a running watch, then watches `folder` and every sub-folder and ticks every
    /// second. A missing folder only publishes "Error: Directory does not exist".
    void start(const std::filesystem::path& folder) override;
    /// Ends the watch and the ticks, empties the buffer, publishes "Monitoring stopped".
    void stop() override;
    bool running() const override { return running_; }

    BroadcastStream<std::string>& statusStream() override { return status_; }
    BroadcastStream<SlidingWindowFeatures>& featureStream() override { return features_; }

    /// Records one watcher event in the activity buffer.
    void recordEvent(const DirectoryEvent& event);
    /// Computes the current window and publishes it on the feature stream.
    SlidingWindowFeatures computeWindow();

    const FileActivityBuffer& buffer() const { return buffer_; }

  private:
    void endWatch();

    TaskRunner& runner_;
    std::shared_ptr<DirectoryWatcher> watcher_;
    FileActivityBuffer buffer_;
    BroadcastStream<std::string> status_;
    BroadcastStream<SlidingWindowFeatures> features_;
    bool running_ = false;
    // Replaced at every start and released at every stop: work queued for an earlier watch
    // holds a weak reference and finds it expired.
    std::shared_ptr<int> session_;
    std::unique_ptr<DirectoryWatcher::Subscription> subscription_;
    std::unique_ptr<TaskRunner::Timer> ticker_;
};

}  // namespace quillvex
