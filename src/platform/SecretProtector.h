#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "crypto/SecureBytes.h"

namespace quillvex {

/// The operating system's per-user data protection for secrets that must be kept on disk
/// (the FTP password). `protect` gives an opaque printable text safe to store; `unprotect`
/// reverses it for the same user on the same machine and throws on anything else.
class SecretProtector {
public:
    virtual ~SecretProtector() = default;
    virtual std::string protect(std::string_view secret) = 0;
    virtual SecureBytes unprotect(std::string_view protectedText) = 0;
};

/// The platform's protection for the user whose configuration lives in `configDirectory`.
std::shared_ptr<SecretProtector> makeSecretProtector(const std::filesystem::path& configDirectory);

}  // namespace quillvex
