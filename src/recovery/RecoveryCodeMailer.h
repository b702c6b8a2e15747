#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "recovery/RecoveryEmailSettings.h"

namespace quillvex {

/// Mails the six-digit recovery code through the Resend e-mail API: one POST of a JSON
/// message to the base address + "/emails", authorised by a bearer key. Blocking; one call
/// at a time per object is not required (each call has its own connection).
class RecoveryCodeMailer {
  public:
    static constexpr const char* kSubject = "Quillvex Recovery Verification Code";
    static constexpr const char* kNotConfiguredMessage =
        "The recovery e-mail service is not configured: set QUILLVEX_RECOVERY_EMAIL_API_KEY.";
    static constexpr const char* kInsecureAddressMessage =
        "The recovery e-mail API address must use HTTPS.";

    explicit RecoveryCodeMailer(RecoveryEmailSettings settings);

    /// Nothing on success (status 200 or 201); otherwise the text to show: the service's
    /// "message", "SMTP server returned status " + status, or the transport's own failure.
    std::optional<std::string> sendRecoveryCode(std::string_view address,
                                                std::string_view code) const;

    /// The message object, members in the order the service documents them.
    static nlohmann::ordered_json message(std::string_view sender, std::string_view address,
                                          std::string_view code);

  private:
    RecoveryEmailSettings settings_;
};

}  // namespace quillvex
