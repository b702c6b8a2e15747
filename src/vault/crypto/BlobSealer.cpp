/*
 * Encrypts a plaintext piece by piece into one growing buffer. The constructor draws the nonce and
 * leaves a gap for the tag, each append adds ciphertext behind that gap, and finish fills the gap
 * and gives the buffer away. The cipher context doubles as the state: finish drops it, and from
 * then on append and finish throw.
 */
#include "vault/crypto/BlobSealer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/HugePages.h"
#include "vault/crypto/CryptoEngine.h"

namespace quillvex {
namespace {

void check(int ok, const char* what) {
    if (ok != 1) throw std::runtime_error(std::string("AES-GCM failure: ") + what);
}

// OpenSSL takes lengths as int; larger pieces are fed in slices.
constexpr std::size_t kSlice = std::size_t{1} << 30;

}  // namespace

void BlobSealer::ContextFree::operator()(evp_cipher_ctx_st* ctx) const {
    EVP_CIPHER_CTX_free(ctx);
}

BlobSealer::BlobSealer(const SecureBytes& key, std::size_t expectedLength)
    : ctx_(EVP_CIPHER_CTX_new()) {
    // The length is checked here because OpenSSL gets a bare pointer below and would read past the
    // end of a shorter key.
    if (key.size() != CryptoEngine::kKeyLength) {
        throw std::invalid_argument("Invalid key length: expected 32 bytes, got " +
                                    std::to_string(key.size()) + " bytes");
    }
    if (!ctx_) throw std::runtime_error("Unable to create an AES-GCM context");
    // Counting the overhead in the reservation means that pieces adding up to expectedLength never
    // force the box to be reallocated and copied.
    box_.reserve(CryptoEngine::kSealOverhead + expectedLength);
    adviseHugePages(box_.data(), box_.capacity());
    box_.resize(CryptoEngine::kSealOverhead);
    // The nonce must be fresh for each box: two boxes sharing a key and a nonce would break both
    // the secrecy and the authentication of GCM.
    if (RAND_bytes(box_.data(), static_cast<int>(CryptoEngine::kNonceLength)) != 1) {
        throw std::runtime_error("The secure random generator failed");
    }
    check(EVP_EncryptInit_ex(ctx_.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr), "init");
    // The nonce length has to be set after the cipher is chosen and before the nonce itself is
    // passed in.
    check(EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_IVLEN, CryptoEngine::kNonceLength,
                              nullptr),
          "nonce length");
    check(EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, key.data(), box_.data()), "key");
}

// A moved-from sealer has no context, so it refuses further pieces just as a finished one does.
BlobSealer::BlobSealer(BlobSealer&&) noexcept = default;
BlobSealer& BlobSealer::operator=(BlobSealer&&) noexcept = default;
BlobSealer::~BlobSealer() = default;

void BlobSealer::append(std::span<const std::uint8_t> plaintext) {
    if (!ctx_) throw std::logic_error("The sealed box is already finished");
    std::size_t at = box_.size();
    box_.resize(at + plaintext.size());
    // A piece of 2.5 GiB takes three rounds of 1, 1 and 0.5 GiB; an empty piece takes none.
    for (std::size_t done = 0; done < plaintext.size();) {
        const int slice = static_cast<int>(std::min(kSlice, plaintext.size() - done));
        int written = 0;
        check(EVP_EncryptUpdate(ctx_.get(), box_.data() + at, &written, plaintext.data() + done,
                                slice),
              "encrypt");
        done += static_cast<std::size_t>(written);
        at += static_cast<std::size_t>(written);
    }
}

std::size_t BlobSealer::plaintextLength() const {
    return box_.size() - CryptoEngine::kSealOverhead;
}

Bytes BlobSealer::finish() {
    if (!ctx_) throw std::logic_error("The sealed box is already finished");
    int finalLength = 0;  // GCM is a stream mode: nothing is held back
    check(EVP_EncryptFinal_ex(ctx_.get(), box_.data() + box_.size(), &finalLength), "final");
    // The tag can be read only after the final call, and it lands right behind the nonce.
    check(EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, CryptoEngine::kTagLength,
                              box_.data() + CryptoEngine::kNonceLength),
          "tag");
    ctx_.reset();
    return std::move(box_);
}

}  // namespace quillvex
