/*
 * Turns directory events into activity figures. The watcher's callbacks post each event to the
 * runner, where it enters the buffer, and a repeating tick computes the window and publishes it.
 * Queued steps test a per-watch session token, which endWatch releases together with the
 * subscription and the ticker on a stop, a failed start or destruction.
 */
#include "shield/RansomwareMonitor.h"

#include <system_error>

#include "shield/FileExtension.h"
#include "shield/ShieldTexts.h"

namespace quillvex {

RansomwareMonitor::RansomwareMonitor(TaskRunner& runner, std::shared_ptr<DirectoryWatcher> watcher,
                                     ShieldClock clock)
    : runner_(runner),
      watcher_(std::move(watcher)),
      buffer_(std::move(clock)),
      status_(runner),
      features_(runner) {}

RansomwareMonitor::~RansomwareMonitor() {
    endWatch();
}

void RansomwareMonitor::start(const std::filesystem::path& folder) {
    // Comes before the folder check, so a start on a missing folder still ends the earlier watch.
    if (running_) stop();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        status_.publish(std::string(shieldtexts::kDirectoryMissing));
        return;
    }
    running_ = true;
    buffer_.clear();
    session_ = std::make_shared<int>(0);
    status_.publish(std::string(shieldtexts::kMonitoringActivePrefix) + pathText(folder));

    std::weak_ptr<int> session = session_;
    auto onEvent = [this, session](const DirectoryEvent& event) {
        // Captures a copy of the event, since the reference may not outlive the callback, and
        // tests the session on the runner's thread rather than the watcher's.
        runner_.post([this, session, event] {
            if (!session.expired()) recordEvent(event);
        });
    };
    auto onError = [this, session](const std::string& text) {
        runner_.post([this, session, text] {
            if (!session.expired()) {
                status_.publish(std::string(shieldtexts::kWatcherErrorPrefix) + text);
            }
        });
    };
    // The session and running_ are set before this call, so events posted while it runs count; on
    // failure endWatch undoes both.
    try {
        subscription_ = watcher_->watch(folder, std::move(onEvent), std::move(onError));
    } catch (const std::exception& e) {
        // Without a watch the figures would claim a quiet folder: stay stopped instead.
        endWatch();
        status_.publish(std::string(shieldtexts::kWatcherErrorPrefix) + e.what());
        return;
    }
    ticker_ = runner_.startTimer(kTickInterval, [this, session] {
        if (!session.expired()) computeWindow();
    });
}

void RansomwareMonitor::stop() {
    endWatch();
    status_.publish(std::string(shieldtexts::kMonitorStopped));
}

void RansomwareMonitor::endWatch() {
    subscription_.reset();
    ticker_.reset();
    session_.reset();
    running_ = false;
    buffer_.clear();
}

void RansomwareMonitor::recordEvent(const DirectoryEvent& event) {
    buffer_.recordEvent(event);
}

SlidingWindowFeatures RansomwareMonitor::computeWindow() {
    auto features = buffer_.computeWindow();
    features_.publish(features);
    return features;
}

}  // namespace quillvex
