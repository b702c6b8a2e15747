#pragma once

#include <chrono>

#include "platform/HardwareProbe.h"

namespace quillvex {

/// A camera or an audio input, from Qt Multimedia's lists of the devices the system offers.
/// Qt's device lists belong to the application's thread, so a probe asked from a worker
/// hands the query to that thread and waits for it (never longer than `kWaitLimit`, so a
/// quitting application cannot hold the worker forever).
class QtMediaHardwareProbe : public HardwareProbe {
  public:
    enum class Device { Camera, AudioInput };

    static constexpr std::chrono::seconds kWaitLimit{10};

    explicit QtMediaHardwareProbe(Device device) : device_(device) {}

    bool present() override;

  private:
    bool listIsNotEmpty() const;

    Device device_;
};

}  // namespace quillvex
