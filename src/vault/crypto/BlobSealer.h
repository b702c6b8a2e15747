#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "vault/crypto/Bytes.h"
#include "vault/crypto/SecureBytes.h"

struct evp_cipher_ctx_st;

namespace quillvex {

/// Seals a plaintext that arrives in pieces into one sealed box of the same layout as
/// CryptoEngine::seal (nonce | tag | ciphertext, AES-256-GCM, fresh random nonce), so a large
/// upload is encrypted while it is received and never sits whole in memory as plaintext.
///
/// The tag exists only once the last piece is in, so the box is complete only after
/// finish(). The sealer keeps the cipher's expanded key, not the key itself; OpenSSL wipes
/// it when the sealer goes away.
class BlobSealer {
  public:
    /// `expectedLength` reserves the box up front (it may be exceeded; the box then grows).
    BlobSealer(const SecureBytes& key, std::size_t expectedLength);
    BlobSealer(BlobSealer&&) noexcept;
    BlobSealer& operator=(BlobSealer&&) noexcept;
    ~BlobSealer();

    /// Encrypts the next piece onto the end of the box.
    void append(std::span<const std::uint8_t> plaintext);
    /// Plaintext bytes appended so far.
    std::size_t plaintextLength() const;
    /// Writes the tag and hands over the complete box. Throws when called twice.
    Bytes finish();

  private:
    struct ContextFree {
        void operator()(evp_cipher_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_cipher_ctx_st, ContextFree> ctx_;
    Bytes box_;
};

}  // namespace quillvex
