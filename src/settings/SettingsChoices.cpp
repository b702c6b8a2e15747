/*
 * Checks values against the fixed choices and range in the header.
 */
#include "settings/SettingsChoices.h"

#include <algorithm>

namespace quillvex::settingschoices {

// The match is exact: "D:" passes, "D" and "d:" do not.
bool isDriveLetterChoice(std::string_view letter) {
    return std::find(kDriveLetters.begin(), kDriveLetters.end(), letter) != kDriveLetters.end();
}

bool isAutoLockChoice(std::int64_t minutes) {
    return std::any_of(kAutoLockChoices.begin(), kAutoLockChoices.end(),
                       [&](const AutoLockChoice& c) { return c.minutes == minutes; });
}

// Both ends count; NaN is refused.
bool isSensitivityInRange(double value) { return value >= kMinSensitivity && value <= kMaxSensitivity; }

}  // namespace quillvex::settingschoices
