#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillvex {

/// The values the settings screen offers; every front that changes a setting keeps to them.
namespace settingschoices {

inline constexpr std::array<std::string_view, 10> kDriveLetters = {"D:", "E:", "F:", "G:", "H:",
                                                                   "V:", "W:", "X:", "Y:", "Z:"};

struct AutoLockChoice {
    std::string_view label;
    std::int64_t minutes;
};
inline constexpr std::array<AutoLockChoice, 5> kAutoLockChoices = {
    {{"Never", 0}, {"5 Minutes", 5}, {"15 Minutes", 15}, {"30 Minutes", 30}, {"60 Minutes", 60}}};

inline constexpr double kMinSensitivity = 0.30;
inline constexpr double kMaxSensitivity = 0.90;

bool isDriveLetterChoice(std::string_view letter);
bool isAutoLockChoice(std::int64_t minutes);
bool isSensitivityInRange(double value);

}  // namespace settingschoices
}  // namespace quillvex
