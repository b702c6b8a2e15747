#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "crypto/SecureBytes.h"

struct evp_cipher_ctx_st;

namespace quillvex {

/// Seals a plaintext that arrives in pieces into the layout of CryptoEngine::seal (nonce |
/// tag | ciphertext, AES-256-GCM, fresh random nonce) without ever holding it whole: each
/// piece is encrypted into the caller's buffer, and the caller places the nonce, the
/// ciphertext and, at the end, the tag. GCM is a stream mode, so the ciphertext of a piece is
/// as long as the piece and the result does not depend on how the plaintext was cut.
///
/// The sealer keeps the cipher's expanded key, not the key itself; OpenSSL wipes it when the
/// sealer goes away.
class BlobSealer {
  public:
    /// The most plaintext one nonce may seal: GCM's counter allows 2^39 - 256 bits.
    static constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 36) - 32;

    explicit BlobSealer(const SecureBytes& key);
    BlobSealer(BlobSealer&&) noexcept;
    BlobSealer& operator=(BlobSealer&&) noexcept;
    ~BlobSealer();

    /// The nonce: the first bytes of the box.
    std::span<const std::uint8_t> nonce() const { return nonce_; }
    /// Encrypts the next piece into `out`, which has room for as many bytes. Throws
    /// std::length_error past kMaxPlaintext.
    void encrypt(std::span<const std::uint8_t> plaintext, std::uint8_t* out);
    /// Plaintext bytes encrypted so far.
    std::uint64_t plaintextLength() const { return length_; }
    /// The tag over everything encrypted; it goes after the nonce. Throws when called twice.
    std::array<std::uint8_t, 16> finish();

  private:
    struct ContextFree {
        void operator()(evp_cipher_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_cipher_ctx_st, ContextFree> ctx_;
    std::array<std::uint8_t, 12> nonce_{};
    std::uint64_t length_ = 0;
};

/// Opens the ciphertext of a sealed box piece by piece. Whatever decrypt() hands out is
/// unauthenticated until finish() has said the tag matches; callers either throw it away (a
/// verifying pass) or hold back the last piece until then.
///
/// A box whose tag was checked can also be decrypted from any 16-byte block on (GCM's
/// keystream for block i is AES-CTR with counter 2 + i under a 96-bit nonce); finish() is
/// then meaningless and refused.
class BlobOpener {
  public:
    /// `header` is the box's first 28 bytes (nonce and tag).
    BlobOpener(const SecureBytes& key, std::span<const std::uint8_t> header);
    /// Decrypts from block `firstBlock` of the ciphertext on, without the tag.
    static BlobOpener fromBlock(const SecureBytes& key, std::span<const std::uint8_t> header,
                                std::uint64_t firstBlock);
    BlobOpener(BlobOpener&&) noexcept;
    BlobOpener& operator=(BlobOpener&&) noexcept;
    ~BlobOpener();

    /// Decrypts the next piece into `out`, which has room for as many bytes (it may be the
    /// input itself).
    void decrypt(std::span<const std::uint8_t> ciphertext, std::uint8_t* out);
    /// Whether the tag matches everything passed to decrypt. Throws when called twice.
    bool finish();
    /// For an opener made by fromBlock: decrypts from block `firstBlock` on from now.
    void restartAt(std::uint64_t firstBlock);

  private:
    BlobOpener() = default;
    struct ContextFree {
        void operator()(evp_cipher_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_cipher_ctx_st, ContextFree> ctx_;
    std::array<std::uint8_t, 16> tag_{};
    std::array<std::uint8_t, 12> nonce_{};
    bool authenticates_ = true;
};

/// A keyed digest of a run of ciphertext: GCM's authentication under the box's key and nonce
/// with the bytes given as additional data, which OpenSSL hashes without the cipher (GHASH
/// with the hash key H = AES-K(0), masked with one encrypted counter block). Two runs of the
/// same length get the same digest only if they are the same bytes, short of a chance of about
/// their block count in 2^128, since H is secret. It tells whether a second read of some
/// ciphertext got what an earlier, checked read got; the value never leaves the process.
class CiphertextDigest {
  public:
    /// `header` is the box's first 28 bytes (nonce and tag).
    CiphertextDigest(const SecureBytes& key, std::span<const std::uint8_t> header);
    CiphertextDigest(CiphertextDigest&&) noexcept;
    CiphertextDigest& operator=(CiphertextDigest&&) noexcept;
    ~CiphertextDigest();

    /// Hashes the next piece of ciphertext.
    void update(std::span<const std::uint8_t> ciphertext);
    /// Bytes hashed so far.
    std::uint64_t length() const { return length_; }
    /// The digest of everything hashed. Throws when called twice.
    std::array<std::uint8_t, 16> finish();
    /// Starts a new run under the same key and nonce, as if made anew.
    void restart();

  private:
    struct ContextFree {
        void operator()(evp_cipher_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_cipher_ctx_st, ContextFree> ctx_;
    std::array<std::uint8_t, 12> nonce_{};
    std::uint64_t length_ = 0;
    bool finished_ = false;
};

/// Checks a sealed box's tag over its ciphertext, fed in pieces, without decrypting it: the
/// tag is the CiphertextDigest of the ciphertext except for the final length block, which
/// hashed as data reads (bits, 0) and in the tag (0, bits). GHASH is linear, so the
/// difference is corrected with one multiplication by the hash key. About half the work of a
/// decrypting pass, and no plaintext exists at any time.
class BlobTagCheck {
  public:
    /// `header` is the box's first 28 bytes (nonce and tag).
    BlobTagCheck(const SecureBytes& key, std::span<const std::uint8_t> header);
    BlobTagCheck(BlobTagCheck&&) noexcept;
    BlobTagCheck& operator=(BlobTagCheck&&) noexcept;
    ~BlobTagCheck();

    /// Hashes the next piece of ciphertext.
    void update(std::span<const std::uint8_t> ciphertext) { digest_.update(ciphertext); }
    /// Whether the tag matches everything hashed. Throws when called twice.
    bool matches();

  private:
    CiphertextDigest digest_;
    std::array<std::uint8_t, 16> tag_{};
    SecureBytes hashKey_;  // H = AES-K(0), which the length correction multiplies by
};

}  // namespace quillvex
