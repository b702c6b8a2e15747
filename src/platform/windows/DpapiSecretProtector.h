#pragma once

#include <string>
#include <string_view>

#include "crypto/Bytes.h"
#include "platform/SecretProtector.h"

namespace quillvex {

/// Windows' per-user data protection (DPAPI, CryptProtectData): only the same user on the
/// same machine can unprotect. The stored text is "dpapi:" + base64 of the DPAPI blob, so a
/// text protected another way is recognised and refused instead of being fed to Windows.
class DpapiSecretProtector : public SecretProtector {
  public:
    static constexpr std::string_view kPrefix = "dpapi:";

    /// Throws std::runtime_error with the system's message when Windows refuses. Outside
    /// Windows both throw: there is no DPAPI to call.
    std::string protect(std::string_view secret) override;
    SecureBytes unprotect(std::string_view protectedText) override;

    /// The stored text of a DPAPI blob.
    static std::string wrap(const Bytes& blob);
    /// The DPAPI blob inside a stored text. Throws std::runtime_error when the text does not
    /// have the form wrap() gives.
    static Bytes unwrap(std::string_view protectedText);
};

}  // namespace quillvex
