#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "crypto/CryptoEngine.h"
#include "platform/SecretProtector.h"

namespace quillvex {

/// Seals secrets with AES-256-GCM under a per-user protection key, kept in the desktop keyring
/// (Secret Service) when one answers, otherwise in a key file readable by the user only.
///
/// Every protected text names the key that sealed it: "v2:keyring:" or "v2:file:" + base64
/// of the sealed box. Opening uses that key and no other, and never makes a new one: a
/// process that cannot reach it (no session bus over ssh, a keyring that does not answer, a
/// missing key file) says so, instead of sealing the next value under a key of its own that
/// the user's other processes cannot open. Texts of the older form "v1:" (sealed by whichever
/// key was found first) are still opened with any key that exists.
class KeyFileSecretProtector : public SecretProtector {
  public:
    /// The protection key kept somewhere other than the key file (the keyring).
    struct KeyStore {
        /// The stored key, nothing when none is stored; throws with the reason when the store
        /// cannot be asked or holds a damaged entry.
        std::function<std::optional<SecureBytes>()> load;
        /// Stores a new key; false when the store refused.
        std::function<bool(const SecureBytes&)> store;
        /// Why there is no store, when `load` and `store` are empty.
        std::string unavailableReason;
    };

    /// `keyring` nothing or a KeyStore without functions: no keyring reachable.
    explicit KeyFileSecretProtector(std::filesystem::path keyFile,
                                    std::optional<KeyStore> keyring = {});

    std::string protect(std::string_view secret) override;
    SecureBytes unprotect(std::string_view protectedText) override;

    static constexpr std::string_view kLegacyPrefix = "v1:";
    static constexpr std::string_view kKeyringPrefix = "v2:keyring:";
    static constexpr std::string_view kFilePrefix = "v2:file:";

  private:
    /// The keyring's key, made and stored there when there is none; nothing when the keyring
    /// cannot be reached or refuses it.
    const SecureBytes* keyringKeyForSealing();
    /// The keyring's existing key; throws, saying why, when there is none to use.
    const SecureBytes& keyringKey();
    /// The key file's existing key; nothing when the file does not exist.
    const SecureBytes* existingFileKey();
    SecureBytes openLegacy(std::string_view boxText);
    SecureBytes openWith(std::string_view boxText, const SecureBytes& key) const;
    std::optional<SecureBytes> readKeyFile() const;
    SecureBytes createKeyFile() const;

    std::filesystem::path keyFile_;
    std::optional<KeyStore> keyring_;
    CryptoEngine crypto_;
    std::mutex mutex_;
    std::optional<SecureBytes> keyringKey_;
    std::optional<SecureBytes> fileKey_;
};

}  // namespace quillvex
