/*
 * Encrypts, decrypts and checks AES-256-GCM boxes piece by piece, so that a large content never
 * has to be in memory whole. Each object owns one OpenSSL context, which the constructor or
 * factory keys after checking the key and, when reading, the header; pieces then go through in
 * order and a finishing call yields or checks the tag. Sealing and opening release the context at
 * that point, and a null context is how later calls are refused. The digest keeps its context so
 * it can be restarted, and the tag check is built on the digest plus one field multiplication.
 */
#include "crypto/BlobSealer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "crypto/CryptoEngine.h"
#include "crypto/GcmCalls.h"

namespace quillvex {
namespace {

using gcm::check;
using gcm::kSlice;
using gcm::newContext;

// OpenSSL gets only a pointer to the key and reads 32 bytes from it, so a shorter key has to be
// stopped before any init call.
void requireKey(const SecureBytes& key) {
    if (key.size() != CryptoEngine::kKeyLength) {
        throw std::invalid_argument("Invalid key length: expected 32 bytes, got " +
                                    std::to_string(key.size()) + " bytes");
    }
}

enum class Direction { Encrypt, Decrypt };

// Sets up an AES-256-GCM context for the key under the blob's 12-byte nonce.
void startGcm(evp_cipher_ctx_st* ctx, Direction direction, const SecureBytes& key,
              const std::uint8_t* nonce) {
    const auto init = direction == Direction::Encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    // The order matters: the nonce length is a setting of the chosen cipher, so the cipher goes in
    // first without a key, and key and nonce follow once the length is set.
    check(init(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr), "init");
    check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, CryptoEngine::kNonceLength, nullptr),
          "nonce length");
    check(init(ctx, nullptr, nullptr, key.data(), nonce), "key");
}

// Cuts a span into slices because OpenSSL takes lengths as int. Input and output advance together
// by the count written, which in GCM and CTR equals the count read; a mode that holds bytes back
// would not fit this loop. An empty span makes no call.
template <class Update>
void inSlices(std::span<const std::uint8_t> in, std::uint8_t* out, const Update& update) {
    for (std::size_t done = 0; done < in.size();) {
        const int slice = static_cast<int>(std::min(kSlice, in.size() - done));
        int written = 0;
        update(out + done, &written, in.data() + done, slice);
        done += static_cast<std::size_t>(written);
    }
}

// Runs before the nonce and tag are copied out of the header, since those copies do not check its
// length themselves.
void requireHeader(std::span<const std::uint8_t> header) {
    if (header.size() < CryptoEngine::kSealOverhead) {
        throw std::runtime_error("Encrypted data is too short");
    }
}

/// x * y in GCM's GF(2^128) (bit 0 is the most significant bit of byte 0).
std::array<std::uint8_t, 16> gfMultiply(const std::uint8_t* x, const std::uint8_t* y) {
    // Shift-and-add multiplication: v holds y times the i-th power of the field's variable, and z
    // collects v for each bit set in x.
    std::array<std::uint8_t, 16> z{};
    std::array<std::uint8_t, 16> v{};
    std::copy_n(y, 16, v.begin());
    for (int i = 0; i < 128; ++i) {
        // Bits count from the top of byte 0: i = 0 tests bit 7 of x[0], i = 9 tests bit 6 of x[1].
        if ((x[i / 8] >> (7 - i % 8)) & 1) {
            for (int j = 0; j < 16; ++j) z[j] ^= v[j];
        }
        // The shift drops the last bit, so it is read first. j runs downwards so that each byte
        // takes the low bit of a neighbour not yet shifted.
        const bool carry = v[15] & 1;
        for (int j = 15; j > 0; --j)
            v[j] = static_cast<std::uint8_t>((v[j] >> 1) | (v[j - 1] << 7));
        v[0] >>= 1;
        // The bit shifted out stands for the 128th power, which the field's polynomial replaces by
        // powers 7, 2, 1 and 0; in this bit order that is 0xE1 in byte 0.
        if (carry) v[0] ^= 0xE1;
    }
    return z;
}

}  // namespace

// Defined here because the header only forward-declares the OpenSSL type.
void CiphertextDigest::ContextFree::operator()(evp_cipher_ctx_st* ctx) const {
    EVP_CIPHER_CTX_free(ctx);
}

CiphertextDigest::CiphertextDigest(const SecureBytes& key, std::span<const std::uint8_t> header) {
    requireKey(key);
    requireHeader(header);
    ctx_.reset(newContext());
    // Kept because restart() needs the nonce again after the caller's header is gone.
    std::copy_n(header.begin(), nonce_.size(), nonce_.begin());
    startGcm(ctx_.get(), Direction::Encrypt, key, header.data());
}

void CiphertextDigest::restart() {
    if (!ctx_) throw std::logic_error("No digest to restart");
    // With cipher and key left null OpenSSL keeps the expanded key and only begins a new message.
    // This works after finish() too, since that call leaves the context in place.
    check(EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, nullptr, nonce_.data()), "nonce");
    length_ = 0;
    finished_ = false;
}

// Moving leaves the source with a null context, which the checks in restart(), update() and
// finish() turn into a logic_error.
CiphertextDigest::CiphertextDigest(CiphertextDigest&&) noexcept = default;
CiphertextDigest& CiphertextDigest::operator=(CiphertextDigest&&) noexcept = default;
CiphertextDigest::~CiphertextDigest() = default;

void CiphertextDigest::update(std::span<const std::uint8_t> ciphertext) {
    if (!ctx_ || finished_) throw std::logic_error("The digest was taken already");
    for (std::size_t done = 0; done < ciphertext.size();) {
        const int slice = static_cast<int>(std::min(kSlice, ciphertext.size() - done));
        int written = 0;
        // A null output pointer tells OpenSSL that the bytes are additional data: they are hashed,
        // and nothing is encrypted.
        check(EVP_EncryptUpdate(ctx_.get(), nullptr, &written, ciphertext.data() + done, slice),
              "hash");
        done += static_cast<std::size_t>(slice);
    }
    length_ += ciphertext.size();
}

std::array<std::uint8_t, 16> CiphertextDigest::finish() {
    if (!ctx_ || finished_) throw std::logic_error("The digest was taken already");
    int finalLength = 0;
    std::array<std::uint8_t, 16> digest{};
    check(EVP_EncryptFinal_ex(ctx_.get(), digest.data(), &finalLength), "final");
    // The final call writes no bytes in GCM, so the buffer passed to it is free to receive the tag
    // here.
    check(EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, CryptoEngine::kTagLength,
                              digest.data()),
          "tag");
    finished_ = true;
    return digest;
}

// The digest member is built first and rejects a bad key or a short header, so the tag copy and
// the raw key pointer below can rely on both lengths.
BlobTagCheck::BlobTagCheck(const SecureBytes& key, std::span<const std::uint8_t> header)
    : digest_(key, header), hashKey_(16) {
    std::copy_n(header.begin() + CryptoEngine::kNonceLength, tag_.size(), tag_.begin());
    std::unique_ptr<evp_cipher_ctx_st, void (*)(evp_cipher_ctx_st*)> ecb(newContext(),
                                                                         EVP_CIPHER_CTX_free);
    const std::uint8_t zero[16] = {};
    int written = 0;
    check(EVP_EncryptInit_ex(ecb.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr), "init");
    EVP_CIPHER_CTX_set_padding(ecb.get(), 0);
    // One whole block goes in and one comes out at once, so no final call is needed.
    check(EVP_EncryptUpdate(ecb.get(), hashKey_.data(), &written, zero, 16), "hash key");
}

BlobTagCheck::BlobTagCheck(BlobTagCheck&&) noexcept = default;
BlobTagCheck& BlobTagCheck::operator=(BlobTagCheck&&) noexcept = default;
BlobTagCheck::~BlobTagCheck() = default;

// Turns the digest into the tag GCM would have made and compares it with the header's. A second
// call throws from the digest's finish().
bool BlobTagCheck::matches() {
    const std::uint64_t bits = digest_.length() * 8;
    const auto asData = digest_.finish();
    // Hashed as data the length block was (bits, 0); the tag's is (0, bits). Their sum, times
    // H, is what the two tags differ by.
    std::array<std::uint8_t, 16> lengths{};
    for (int i = 0; i < 8; ++i) {
        // The sum of (bits, 0) and (0, bits) is (bits, bits), so both halves get the same
        // big-endian number: 32 bytes are 256 bits, which sets bytes 6 and 14 to 1.
        lengths[7 - i] = lengths[15 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    const auto correction = gfMultiply(lengths.data(), hashKey_.data());
    std::uint8_t difference = 0;
    // Differences are gathered over all 16 bytes without an early exit, so the time taken does not
    // tell where the first mismatch is.
    for (std::size_t i = 0; i < 16; ++i) difference |= asData[i] ^ correction[i] ^ tag_[i];
    return difference == 0;
}

void BlobSealer::ContextFree::operator()(evp_cipher_ctx_st* ctx) const {
    EVP_CIPHER_CTX_free(ctx);
}

void BlobOpener::ContextFree::operator()(evp_cipher_ctx_st* ctx) const {
    EVP_CIPHER_CTX_free(ctx);
}

// Every sealer draws its own nonce and can finish only one box, so a nonce is not carried over to
// a second content under the same key.
BlobSealer::BlobSealer(const SecureBytes& key) {
    requireKey(key);
    ctx_.reset(newContext());
    if (RAND_bytes(nonce_.data(), static_cast<int>(nonce_.size())) != 1) {
        throw std::runtime_error("The secure random generator failed");
    }
    startGcm(ctx_.get(), Direction::Encrypt, key, nonce_.data());
}

BlobSealer::BlobSealer(BlobSealer&&) noexcept = default;
BlobSealer& BlobSealer::operator=(BlobSealer&&) noexcept = default;
BlobSealer::~BlobSealer() = default;

void BlobSealer::encrypt(std::span<const std::uint8_t> plaintext, std::uint8_t* out) {
    if (!ctx_) throw std::logic_error("The sealed box is already finished");
    // Subtracting on the right avoids an overflowing sum; length_ never exceeds the limit, so the
    // difference cannot wrap. A piece that is too long is refused before any of it is encrypted.
    if (plaintext.size() > kMaxPlaintext - length_) {
        throw std::length_error("The content is larger than one sealed box can hold");
    }
    inSlices(plaintext, out, [&](std::uint8_t* to, int* written, const std::uint8_t* from, int n) {
        check(EVP_EncryptUpdate(ctx_.get(), to, written, from, n), "encrypt");
    });
    length_ += plaintext.size();
}

std::array<std::uint8_t, 16> BlobSealer::finish() {
    if (!ctx_) throw std::logic_error("The sealed box is already finished");
    std::array<std::uint8_t, 16> tag{};
    int finalLength = 0;  // GCM holds nothing back
    check(EVP_EncryptFinal_ex(ctx_.get(), tag.data(), &finalLength), "final");
    check(
        EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, CryptoEngine::kTagLength, tag.data()),
        "tag");
    // Releasing the context makes further encrypt() and finish() calls throw; nonce() and
    // plaintextLength() stay readable.
    ctx_.reset();
    return tag;
}

BlobOpener::BlobOpener(const SecureBytes& key, std::span<const std::uint8_t> header) {
    requireKey(key);
    requireHeader(header);
    ctx_.reset(newContext());
    // The expected tag is only stored now; OpenSSL receives it in finish(), after the ciphertext.
    std::copy_n(header.begin() + CryptoEngine::kNonceLength, tag_.size(), tag_.begin());
    startGcm(ctx_.get(), Direction::Decrypt, key, header.data());
}

BlobOpener BlobOpener::fromBlock(const SecureBytes& key, std::span<const std::uint8_t> header,
                                 std::uint64_t firstBlock) {
    requireKey(key);
    requireHeader(header);
    // GCM's first counter block is nonce || 1 (it encrypts the tag); the content starts at
    // nonce || 2. The content limit keeps the 32-bit counter from wrapping, so plain CTR,
    // which carries into the nonce, gives the same keystream.
    BlobOpener opener;
    opener.ctx_.reset(newContext());
    opener.authenticates_ = false;
    std::copy_n(header.begin(), CryptoEngine::kNonceLength, opener.nonce_.begin());
    // Sets cipher and key without a counter; restartAt() supplies it, here and for each later
    // jump.
    check(EVP_DecryptInit_ex(opener.ctx_.get(), EVP_aes_256_ctr(), nullptr, key.data(), nullptr),
          "init");
    opener.restartAt(firstBlock);
    return opener;
}

// Moves the keystream to another block without expanding the key again. The next byte passed to
// decrypt() must be the first of that block, at offset 16 * firstBlock in the ciphertext.
void BlobOpener::restartAt(std::uint64_t firstBlock) {
    if (!ctx_ || authenticates_) throw std::logic_error("Not a counter-mode opener");
    std::array<std::uint8_t, 16> counter{};
    std::copy(nonce_.begin(), nonce_.end(), counter.begin());
    const std::uint64_t value = 2 + firstBlock;
    // The counter fills the last four bytes, big-endian: block 4096 (offset 65536) gives 4098 =
    // 0x1002, so byte 14 is 0x10 and byte 15 is 0x02.
    for (int i = 0; i < 4; ++i) counter[15 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    check(EVP_DecryptInit_ex(ctx_.get(), nullptr, nullptr, nullptr, counter.data()), "counter");
}

BlobOpener::BlobOpener(BlobOpener&&) noexcept = default;
BlobOpener& BlobOpener::operator=(BlobOpener&&) noexcept = default;
BlobOpener::~BlobOpener() = default;

// Serves both GCM and counter-mode openers; only the GCM one also hashes the ciphertext for
// finish().
void BlobOpener::decrypt(std::span<const std::uint8_t> ciphertext, std::uint8_t* out) {
    if (!ctx_) throw std::logic_error("The sealed box is already finished");
    inSlices(ciphertext, out, [&](std::uint8_t* to, int* written, const std::uint8_t* from, int n) {
        check(EVP_DecryptUpdate(ctx_.get(), to, written, from, n), "decrypt");
    });
}

bool BlobOpener::finish() {
    if (!ctx_ || !authenticates_) throw std::logic_error("No tag to check");
    // The expected tag must be set before the final call, which does the comparison.
    check(EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_TAG, CryptoEngine::kTagLength,
                              tag_.data()),
          "tag");
    std::uint8_t none[16];
    int finalLength = 0;
    const bool matches = EVP_DecryptFinal_ex(ctx_.get(), none, &finalLength) == 1;
    // Released on a mismatch as well, so the answer is given once and nothing more can be
    // decrypted.
    ctx_.reset();
    return matches;
}

}  // namespace quillvex
