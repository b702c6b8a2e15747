#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quillvex {

/// Where and as whom the recovery code is mailed. The API key is a credential, so it is
/// never built into the program: it comes from the environment of the running application.
struct RecoveryEmailSettings {
    static constexpr const char* kApiBaseVariable = "QUILLVEX_RECOVERY_EMAIL_API_BASE";
    static constexpr const char* kApiKeyVariable = "QUILLVEX_RECOVERY_EMAIL_API_KEY";
    static constexpr const char* kSenderVariable = "QUILLVEX_RECOVERY_SENDER";

    /// The e-mail API's base address; "/emails" is appended.
    std::string apiBaseAddress;
    /// `recoveryEmailApiKey`: empty when not configured.
    std::string recoveryEmailApiKey;
    /// `recoverySenderAddress`: display name, blank, mailbox in angle brackets.
    std::string recoverySenderAddress;

    using Lookup = std::function<std::optional<std::string>(const char* name)>;

    /// Values from the environment; an unset or empty variable takes the build's default
    /// (the key has none).
    static RecoveryEmailSettings fromEnvironment(const Lookup& lookup = systemEnvironment);
    static std::optional<std::string> systemEnvironment(const char* name);
};

}  // namespace quillvex
