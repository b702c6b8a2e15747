#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/SecretProtector.h"
#include "vault/crypto/CryptoEngine.h"

namespace quillvex {

/// Seals secrets with AES-256-GCM under a per-user protection key. The key is kept in the
/// desktop keyring (Secret Service) when one answers, otherwise in a key file readable by
/// the user only. The protected text is "v1:" + base64 of the sealed box.
class KeyFileSecretProtector : public SecretProtector {
public:
    /// Loads the protection key from, and stores a new one into, somewhere other than the
    /// key file (the keyring). Returns nothing when that store is unavailable.
    struct KeyStore {
        std::function<std::optional<SecureBytes>()> load;
        std::function<bool(const SecureBytes&)> store;
    };

    explicit KeyFileSecretProtector(std::filesystem::path keyFile, std::optional<KeyStore> keyring = {});

    std::string protect(std::string_view secret) override;
    SecureBytes unprotect(std::string_view protectedText) override;

    static constexpr std::string_view kPrefix = "v1:";

private:
    const SecureBytes& key();
    std::optional<SecureBytes> readKeyFile() const;
    SecureBytes createKeyFile() const;

    std::filesystem::path keyFile_;
    std::optional<KeyStore> keyring_;
    CryptoEngine crypto_;
    std::mutex mutex_;
    std::optional<SecureBytes> key_;
};

}  // namespace quillvex
