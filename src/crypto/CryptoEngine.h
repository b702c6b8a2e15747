#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/Bytes.h"
#include "crypto/SecretString.h"
#include "crypto/SecureBytes.h"

namespace quillvex {

/// A sealed box that does not authenticate under the given key: wrong key or altered bytes.
class AuthenticationError : public std::runtime_error {
public:
    AuthenticationError() : std::runtime_error("Authentication failed: wrong key or damaged data") {}
};

/// Every cryptographic operation of the application. Holds no mutable state besides the
/// generators, so one instance is shared freely between threads.
///
/// Sealed box layout: nonce (12 bytes) | GCM tag (16) | ciphertext (as long as the plaintext),
/// AES-256-GCM without associated data.
class CryptoEngine {
public:
    static constexpr std::size_t kKeyLength = 32;
    static constexpr std::size_t kNonceLength = 12;
    static constexpr std::size_t kTagLength = 16;
    static constexpr std::size_t kSealOverhead = kNonceLength + kTagLength;
    static constexpr std::size_t kSaltLength = 16;

    /// Argon2id parameters of every derivation.
    static constexpr std::uint32_t kArgonIterations = 3;
    static constexpr std::uint32_t kArgonMemoryKiB = 32768;
    static constexpr std::uint32_t kArgonLanes = 2;

    /// `count` bytes from the operating system's secure generator.
    Bytes randomBytes(std::size_t count) const;
    /// A fresh 32-byte key from the secure generator.
    SecureBytes randomKey() const;

    Bytes seal(std::span<const std::uint8_t> plaintext, const SecureBytes& key) const;
    Bytes seal(std::string_view plaintext, const SecureBytes& key) const {
        return seal({reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()}, key);
    }
    /// As seal(), into `box`, whose capacity is reused: a caller that seals often (the vault
    /// index after every change) avoids fresh large allocations, which cost page faults.
    void sealInto(std::span<const std::uint8_t> plaintext, const SecureBytes& key, Bytes& box) const;
    /// Throws std::runtime_error("Encrypted data is too short") below 28 bytes and
    /// AuthenticationError when the tag does not verify; no plaintext leaves on failure.
    Bytes open(std::span<const std::uint8_t> box, const SecureBytes& key) const;
    /// As open(), but the plaintext replaces the ciphertext inside `box` (it starts after the
    /// 28 bytes of nonce and tag), so opening a large file needs no second buffer of its
    /// size. On failure the partly decrypted bytes are wiped before the error is thrown.
    std::span<std::uint8_t> openInPlace(std::span<std::uint8_t> box, const SecureBytes& key) const;
    /// As open(), for plaintexts that are secrets themselves (mnemonics, keys).
    SecureBytes openSecret(std::span<const std::uint8_t> box, const SecureBytes& key) const;

    /// Argon2id (t = 3, m = 32 MiB, p = 2) of the UTF-8 bytes of `password`, 32 bytes.
    SecureBytes deriveKey(std::string_view password, std::span<const std::uint8_t> salt) const;

    /// A 16-character device label "XXXX-XXX-XXX-XXX" of upper-case hexadecimal digits.
    std::string makeDeviceFingerprint() const;

    static Bytes sha256(std::span<const std::uint8_t> data);

    /// SLIP-0039 split of the master key into `level` factor mnemonics (level clamped to
    /// 1..4) followed by three backup mnemonics (any two rebuild the key).
    std::vector<SecretString> splitMasterKey(const SecureBytes& key, int level) const;
    /// Rebuilds the master key from the factor mnemonics or two backup mnemonics; throws with
    /// the SLIP-0039 reason otherwise.
    SecureBytes combineShares(const std::vector<SecretString>& mnemonics) const;

    /// The SLIP-0039 pass phrase given to every split and combine (a build setting).
    static std::string_view slip39Passphrase();
};

}  // namespace quillvex
