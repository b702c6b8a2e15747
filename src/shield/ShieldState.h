#pragma once

#include <QMetaType>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shield/ShieldTexts.h"
#include "shield/SlidingWindowFeatures.h"

namespace quillvex {

/// The shield as the screens see it; a value replaced whole by the controller.
///
/// Phase: not monitoring is inactive; monitoring and calibrating is calibrating; monitoring
/// and not calibrating is active. `alarmActive` puts the alarm screen up.
struct ShieldState {
    static constexpr std::size_t kHistoryLength = 20;

    bool monitoring = false;
    bool calibrating = false;
    /// Calibration samples collected / 30.
    double calibrationProgress = 0;
    std::optional<std::filesystem::path> watchedFolder;
    /// Last score, 0 until the first.
    double anomalyScore = 0;
    bool alarmActive = false;
    std::string statusMessage = std::string(shieldtexts::kInactive);
    /// Recent figures and scores, oldest first, at most `kHistoryLength` of each.
    std::vector<SlidingWindowFeatures> featureHistory;
    std::vector<double> scoreHistory;

    bool operator==(const ShieldState&) const = default;
};

}  // namespace quillvex

Q_DECLARE_METATYPE(quillvex::ShieldState)
