/*
 * Seals and opens buffers with AES-256-GCM, and supplies random bytes, Argon2id keys, SHA-256
 * digests and device labels. seal() goes through sealInto(), which writes nonce, tag and
 * ciphertext into one buffer. open(), openInPlace() and openSecret() check the box and key lengths
 * first, then share openInto(), which writes plaintext before the tag has been checked, so its
 * result must be tested before the output is used. Each seal or open builds its own cipher
 * context; what calls share is the fetched cipher and the label generator, which a mutex guards.
 */
#include "crypto/CryptoEngine.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <mutex>
#include <random>

#include "crypto/GcmCalls.h"
#include "crypto/HugePages.h"

namespace quillvex {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

using gcm::check;
using gcm::kSlice;

CipherContext newCipherContext() {
    return CipherContext(gcm::newContext(), &EVP_CIPHER_CTX_free);
}

/// AES-256-GCM fetched from the provider once. Handing OpenSSL 3 the EVP_aes_256_gcm()
/// constant instead makes it look the implementation up again at every initialisation, which
/// costs as much as sealing a small item.
const EVP_CIPHER* aes256Gcm() {
    // A function-local static is initialised once even when threads race here. A failed fetch is
    // remembered as null, so later calls throw again instead of retrying.
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (cipher == nullptr) throw std::runtime_error("AES-256-GCM is not available");
    return cipher;
}

// OpenSSL receives only a pointer to the key and reads 32 bytes from it for AES-256, so a shorter
// key would be read past its end.
void requireKeyLength(const SecureBytes& key) {
    if (key.size() != CryptoEngine::kKeyLength) {
        throw std::invalid_argument("Invalid key length: expected 32 bytes, got " +
                                    std::to_string(key.size()) + " bytes");
    }
}

/// Decrypts `box` into `out` (already sized); returns false when the tag does not verify.
bool openInto(std::span<const std::uint8_t> box, const SecureBytes& key, std::uint8_t* out) {
    const std::uint8_t* nonce = box.data();
    const std::uint8_t* tag = box.data() + CryptoEngine::kNonceLength;
    const std::uint8_t* ciphertext = box.data() + CryptoEngine::kSealOverhead;
    // Relies on requireBoxLength() having run: with 27 bytes this unsigned subtraction would wrap
    // to a huge length. A box of exactly 28 bytes gives 0, skips the loop below and still has its
    // tag verified.
    const std::size_t length = box.size() - CryptoEngine::kSealOverhead;

    auto ctx = newCipherContext();
    check(EVP_DecryptInit_ex(ctx.get(), aes256Gcm(), nullptr, nullptr, nullptr), "init");
    // The nonce length is set between the two init calls because the second one reads that many
    // bytes from the nonce pointer.
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, CryptoEngine::kNonceLength, nullptr),
          "nonce length");
    check(EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce), "key");
    for (std::size_t done = 0; done < length;) {
        // The minimum is taken before the cast, so the value always fits an int: 2.5 GiB goes
        // through as slices of 1, 1 and 0.5 GiB.
        const int chunk = static_cast<int>(std::min(kSlice, length - done));
        int written = 0;
        check(EVP_DecryptUpdate(ctx.get(), out + done, &written, ciphertext + done, chunk), "decrypt");
        done += static_cast<std::size_t>(written);
    }
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, CryptoEngine::kTagLength,
                              const_cast<std::uint8_t*>(tag)),
          "tag");
    int finalLength = 0;
    // The tag is compared here, after all the ciphertext has gone through. GCM has no padding, so
    // nothing is written at out + length, which is one past the end.
    return EVP_DecryptFinal_ex(ctx.get(), out + length, &finalLength) == 1;
}

void requireBoxLength(std::span<const std::uint8_t> box) {
    if (box.size() < CryptoEngine::kSealOverhead) throw std::runtime_error("Encrypted data is too short");
}

}  // namespace

Bytes CryptoEngine::randomBytes(std::size_t count) const {
    Bytes out(count);
    if (count && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        throw std::runtime_error("The secure random generator failed");
    }
    return out;
}

SecureBytes CryptoEngine::randomKey() const {
    SecureBytes key(kKeyLength);
    if (RAND_bytes(key.data(), static_cast<int>(kKeyLength)) != 1) {
        throw std::runtime_error("The secure random generator failed");
    }
    return key;
}

Bytes CryptoEngine::seal(std::span<const std::uint8_t> plaintext, const SecureBytes& key) const {
    Bytes box;
    sealInto(plaintext, key, box);
    return box;
}

void CryptoEngine::sealInto(std::span<const std::uint8_t> plaintext, const SecureBytes& key,
                            Bytes& box) const {
    requireKeyLength(key);
    // Growing by swapping in a new buffer avoids copying the old contents, which are about to be
    // overwritten. The resize below then stays within capacity, so the buffer that got the hint is
    // the one filled.
    if (box.capacity() < kSealOverhead + plaintext.size()) {
        Bytes fresh;  // reserved untouched, so the huge-page hint comes before the first write
        fresh.reserve(kSealOverhead + plaintext.size());
        adviseHugePages(fresh.data(), fresh.capacity());
        box.swap(fresh);
    }
    box.resize(kSealOverhead + plaintext.size());
    // The nonce is drawn straight into the first 12 bytes of the box, where the key step below
    // reads it. It must be new for each seal: two messages under one key and nonce would reveal
    // the XOR of their plaintexts and weaken the tag.
    if (RAND_bytes(box.data(), static_cast<int>(kNonceLength)) != 1) {
        throw std::runtime_error("The secure random generator failed");
    }
    auto ctx = newCipherContext();
    check(EVP_EncryptInit_ex(ctx.get(), aes256Gcm(), nullptr, nullptr, nullptr), "init");
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr), "nonce length");
    check(EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), box.data()), "key");
    std::uint8_t* out = box.data() + kSealOverhead;
    for (std::size_t done = 0; done < plaintext.size();) {
        const int chunk = static_cast<int>(std::min(kSlice, plaintext.size() - done));
        int written = 0;
        check(EVP_EncryptUpdate(ctx.get(), out + done, &written, plaintext.data() + done, chunk), "encrypt");
        done += static_cast<std::size_t>(written);
    }
    int finalLength = 0;
    check(EVP_EncryptFinal_ex(ctx.get(), out + plaintext.size(), &finalLength), "final");
    // The tag exists only once the final step has run, so its 16 bytes at offset 12 are filled
    // last, although they precede the ciphertext.
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, box.data() + kNonceLength), "tag");
}

Bytes CryptoEngine::open(std::span<const std::uint8_t> box, const SecureBytes& key) const {
    requireBoxLength(box);
    requireKeyLength(key);
    Bytes plaintext;
    plaintext.reserve(box.size() - kSealOverhead);
    adviseHugePages(plaintext.data(), plaintext.capacity());
    plaintext.resize(box.size() - kSealOverhead);
    if (!openInto(box, key, plaintext.data())) {
        // Bytes that failed authentication are wiped before the throw releases the buffer, so they
        // do not linger in freed memory.
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        throw AuthenticationError();
    }
    return plaintext;
}

// The result is a view into the caller's buffer and lives only as long as it does. The nonce and
// tag stay in front, but the ciphertext is gone, so the same box cannot be opened twice.
std::span<std::uint8_t> CryptoEngine::openInPlace(std::span<std::uint8_t> box,
                                                  const SecureBytes& key) const {
    requireBoxLength(box);
    requireKeyLength(key);
    // GCM decrypts in place when input and output are the same bytes.
    const auto plaintext = box.subspan(kSealOverhead);
    if (!openInto(box, key, plaintext.data())) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        throw AuthenticationError();
    }
    return plaintext;
}

SecureBytes CryptoEngine::openSecret(std::span<const std::uint8_t> box, const SecureBytes& key) const {
    requireBoxLength(box);
    requireKeyLength(key);
    SecureBytes plaintext(box.size() - kSealOverhead);
    if (!openInto(box, key, plaintext.data())) throw AuthenticationError();
    return plaintext;
}

// The same password and salt give the same key, so changing any of the cost constants changes the
// key and whatever was sealed under the old one no longer opens. Argon2 itself rejects a salt
// under 8 bytes, which surfaces as the exception below.
SecureBytes CryptoEngine::deriveKey(std::string_view password, std::span<const std::uint8_t> salt) const {
    SecureBytes key(kKeyLength);
    const int rc = argon2id_hash_raw(kArgonIterations, kArgonMemoryKiB, kArgonLanes, password.data(),
                                     password.size(), salt.data(), salt.size(), key.data(), key.size());
    if (rc != ARGON2_OK) {
        throw std::runtime_error(std::string("Argon2id derivation failed: ") + argon2_error_message(rc));
    }
    return key;
}

std::string CryptoEngine::makeDeviceFingerprint() const {
    // Not a secret: a general-purpose generator, seeded once, serves.
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::uniform_int_distribution<int> digit(0, 15);
    std::lock_guard lock(mutex);
    // Starts as 16 dashes; the loop overwrites all but indexes 4, 8 and 12, leaving 13 random
    // digits.
    std::string label(16, '-');
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (i != 4 && i != 8 && i != 12) label[i] = kDigits[digit(generator)];
    }
    return label;
}

Bytes CryptoEngine::sha256(std::span<const std::uint8_t> data) {
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(data.data(), data.size(), digest.data());
    return digest;
}

// Splitting and combining must use the same value: SLIP-0039 does not detect a different pass
// phrase, it yields a different key without an error.
std::string_view CryptoEngine::slip39Passphrase() { return QUILLVEX_SLIP39_PASSPHRASE; }

}  // namespace quillvex
