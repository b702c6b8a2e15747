#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "shield/SlidingWindowFeatures.h"

namespace quillvex {

/// The events the shield controller handles, one at a time, in arrival order.
namespace shieldevents {
struct StartMonitoring {
    std::filesystem::path folder;
};
struct StopMonitoring {};
struct MonitorStatus {
    std::string line;
};
struct FeatureSample {
    SlidingWindowFeatures features;
};
struct ResetAlarm {};
}  // namespace shieldevents

using ShieldEvent = std::variant<shieldevents::StartMonitoring, shieldevents::StopMonitoring,
                                 shieldevents::MonitorStatus, shieldevents::FeatureSample,
                                 shieldevents::ResetAlarm>;

}  // namespace quillvex
