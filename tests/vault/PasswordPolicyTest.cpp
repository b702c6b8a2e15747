/*
 * Pins the score and label that passwordpolicy::strength gives a password, and the messages of the
 * two validation functions, where std::nullopt means that the input is accepted.
 */
#include <gtest/gtest.h>

#include "vault/PasswordPolicy.h"

namespace quillvex {
namespace {

TEST(PasswordPolicyTest, StrengthCountsEachCriterionOnce) {
    struct Case {
        const char* password;
        double score;
        const char* label;
    };
    // Scores move in steps of 0.25. "Abc!" reaches 0.75 with only four characters, while eight
    // accented letters stay at 0.25, which fits credit for their length and none for the kind of
    // letter.
    for (const auto& c : std::vector<Case>{
             {"", 0.0, "Too Weak"},
             {"ABC", 0.25, "Too Weak"},
             {"abcdefgh", 0.5, "Weak"},
             {"Abc!", 0.75, "Medium"},
             {"Abcdefg1", 1.0, "Strong (Argon2id Optimized)"},
             {"~~~~~~~~", 0.5, "Weak"},
             {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 0.25, "Too Weak"}}) {
        const auto s = passwordpolicy::strength(c.password);
        EXPECT_DOUBLE_EQ(s.score, c.score) << c.password;
        EXPECT_STREQ(s.label, c.label) << c.password;
    }
}

TEST(PasswordPolicyTest, ValidationMessages) {
    EXPECT_EQ(passwordpolicy::passwordError(""), "Password is required");
    EXPECT_EQ(passwordpolicy::passwordError("1234567"), "Password must be at least 8 characters");
    EXPECT_EQ(passwordpolicy::passwordError("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
              "Password must be at least 8 characters")
        << "seven characters, fourteen bytes";
    EXPECT_EQ(passwordpolicy::passwordError("        "), std::nullopt) << "blanks are not trimmed";
    // An empty confirmation also differs from the password, but it is reported as missing and not
    // as a mismatch.
    EXPECT_EQ(passwordpolicy::confirmationError("abcdefgh", ""), "Please confirm your password");
    EXPECT_EQ(passwordpolicy::confirmationError("abcdefgh", "abcdefgi"), "Passwords do not match");
    EXPECT_EQ(passwordpolicy::confirmationError("abcdefgh", "abcdefgh"), std::nullopt);
}

}  // namespace
}  // namespace quillvex
