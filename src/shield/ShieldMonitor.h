#pragma once

#include <filesystem>
#include <string>

#include "shield/BroadcastStream.h"
#include "shield/SlidingWindowFeatures.h"

namespace quillvex {

/// What the shield controller needs of a folder monitor: start and stop it, and hear its
/// per-second activity figures and its status lines.
class ShieldMonitor {
  public:
    virtual ~ShieldMonitor() = default;

    virtual void start(const std::filesystem::path& folder) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    virtual BroadcastStream<std::string>& statusStream() = 0;
    virtual BroadcastStream<SlidingWindowFeatures>& featureStream() = 0;
};

}  // namespace quillvex
