#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shield/ShieldMonitor.h"

namespace quillvex {

/// A monitor that records what the controller asks of it and publishes the same status
/// lines as the real one, so their late arrival can be observed; the test publishes the
/// feature samples.
class FakeShieldMonitor : public ShieldMonitor {
  public:
    explicit FakeShieldMonitor(TaskRunner& runner) : status_(runner), features_(runner) {}

    void start(const std::filesystem::path& folder) override {
        if (running_) stop();
        starts.push_back(folder);
        running_ = true;
        status_.publish("Monitoring active: " + folder.string());
    }
    void stop() override {
        ++stops;
        running_ = false;
        status_.publish("Monitoring stopped");
    }
    bool running() const override { return running_; }
    BroadcastStream<std::string>& statusStream() override { return status_; }
    BroadcastStream<SlidingWindowFeatures>& featureStream() override { return features_; }

    std::vector<std::filesystem::path> starts;
    int stops = 0;

  private:
    bool running_ = false;
    BroadcastStream<std::string> status_;
    BroadcastStream<SlidingWindowFeatures> features_;
};

}  // namespace quillvex
