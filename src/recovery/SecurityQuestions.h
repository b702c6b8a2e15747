#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quillvex {

/// The questions offered in every slot of the recovery set-up, in the order shown. The
/// chosen texts themselves are stored, so reordering this list never breaks a vault.
inline constexpr std::array<std::string_view, 6> kSecurityQuestions = {
    "What was the name of your first pet?",
    "In what city were you born?",
    "What is your mother's maiden name?",
    "What was the name of your first school?",
    "What is the name of the street you grew up on?",
    "What is your favorite book or movie?",
};

/// The number of question slots: a recovery set-up answers this many questions.
inline constexpr int kQuestionSlots = 3;

/// Three question texts in slot order.
using SecurityQuestionTexts = std::array<std::string, kQuestionSlots>;

}  // namespace quillvex
