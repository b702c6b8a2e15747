#include "vault/PasswordPolicy.h"

#include <algorithm>

namespace quillvex::passwordpolicy {

std::size_t characterCount(std::string_view text) {
    // Count every byte that does not continue a multi-byte sequence.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Strength strength(std::string_view password) {
    const auto any = [&](auto predicate) { return std::any_of(password.begin(), password.end(), predicate); };
    int met = 0;
    if (characterCount(password) >= kMinimumLength) ++met;
    if (any([](char c) { return c >= 'A' && c <= 'Z'; })) ++met;
    if (any([](char c) { return c >= 'a' && c <= 'z'; })) ++met;
    if (any([](char c) { return (c >= '0' && c <= '9') || std::string_view("!@#$&*~").find(c) != std::string_view::npos; })) {
        ++met;
    }
    switch (met) {
        case 0:
        case 1: return {met * 0.25, StrengthLevel::TooWeak, "Too Weak"};
        case 2: return {0.5, StrengthLevel::Weak, "Weak"};
        case 3: return {0.75, StrengthLevel::Medium, "Medium"};
        default: return {1.0, StrengthLevel::Strong, "Strong (Argon2id Optimized)"};
    }
}

std::optional<std::string> passwordError(std::string_view password) {
    if (password.empty()) return "Password is required";
    if (characterCount(password) < kMinimumLength) return "Password must be at least 8 characters";
    return std::nullopt;
}

std::optional<std::string> confirmationError(std::string_view password, std::string_view confirmation) {
    if (confirmation.empty()) return "Please confirm your password";
    if (confirmation != password) return "Passwords do not match";
    return std::nullopt;
}

}  // namespace quillvex::passwordpolicy
