#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillvex {

/// What a new vault password must be, and how strong it looks.
namespace passwordpolicy {

inline constexpr std::size_t kMinimumLength = 8;

enum class StrengthLevel { TooWeak, Weak, Medium, Strong };

struct Strength {
    double score = 0;  // 0, 0.25, 0.5, 0.75 or 1
    StrengthLevel level = StrengthLevel::TooWeak;
    const char* label = "Too Weak";
};

/// One quarter for each of: 8 characters or more, an upper-case letter A-Z, a lower-case
/// letter a-z, a digit or one of ! @ # $ & * ~.
Strength strength(std::string_view password);

/// The message under the password field, none when valid. The password is not trimmed.
std::optional<std::string> passwordError(std::string_view password);
/// The message under the confirmation field, none when valid.
std::optional<std::string> confirmationError(std::string_view password, std::string_view confirmation);

/// What a password change says, in both fronts.
inline constexpr const char* kChanged = "Password changed. The backup phrases stay valid.";
inline constexpr const char* kCurrentDoesNotOpen =
    "The current password does not open this vault; nothing was changed.";

/// Characters (code points) of a UTF-8 text.
std::size_t characterCount(std::string_view text);

}  // namespace passwordpolicy
}  // namespace quillvex
