/*
 * Seals a content as a header and a row of separately authenticated AES-256-GCM chunks, so that
 * any chunk can be read alone by its index. The layout functions convert between plaintext and
 * sealed sizes and find a chunk's place by arithmetic alone. The cipher derives a key per blob
 * from the vault key and the header's salt, then keeps one sealing and one opening context keyed
 * for its lifetime; each operation only sets a new nonce. That nonce joins the header's prefix,
 * the chunk index and a flag, which ties a chunk to its position and marks the last one.
 */
#include "crypto/ChunkedBlobCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crypto/CryptoEngine.h"
#include "crypto/GcmCalls.h"

namespace quillvex {
namespace {

using gcm::check;

constexpr std::array<std::uint8_t, 7> kMagic = {'Q', 'V', 'X', 'S', 'T', 'R', 'M'};
constexpr std::uint8_t kVersion = 1;
// Bytes 0 to 6 are the magic, 7 the version and 8 the chunk shift, so the salt starts at 9; each
// later offset follows from the field before it.
constexpr std::size_t kSaltAt = 9;
constexpr std::size_t kPrefixAt = kSaltAt + ChunkedBlobCipher::kSaltLength;
constexpr std::size_t kTagAt = kPrefixAt + ChunkedBlobCipher::kPrefixLength;
static_assert(kTagAt + ChunkedBlobCipher::kTagLength == ChunkedBlobCipher::kHeaderLength);
// Goes into the key derivation, so changing a single character makes existing blobs unreadable.
constexpr std::string_view kKeyInfo = "quillvex chunked blob v1";
// The flag is the nonce's last byte. The header's tag and chunk 0 share index 0 and the same key,
// and only different flags keep their nonces apart.
constexpr std::uint8_t kMiddleFlag = 0;
constexpr std::uint8_t kLastFlag = 1;
constexpr std::uint8_t kHeaderFlag = 2;

// The blob's own key: HKDF-SHA256 of the vault key under the header's salt. A key per blob
// keeps the 56-bit nonce prefixes of a vault's many blobs from ever having to be unique.
SecureBytes blobKey(const SecureBytes& key, std::span<const std::uint8_t> salt) {
    if (key.size() != CryptoEngine::kKeyLength) {
        throw std::invalid_argument("Invalid key length: expected 32 bytes, got " +
                                    std::to_string(key.size()) + " bytes");
    }
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    SecureBytes derived(CryptoEngine::kKeyLength);
    std::size_t length = derived.size();
    // The chain stops at the first failure, beginning with a null context. length goes in as the
    // buffer's size and comes back as the bytes produced, so it is compared at the end.
    const bool ok =
        ctx && EVP_PKEY_derive_init(ctx.get()) == 1 &&
        EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) == 1 &&
        EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt.data(), static_cast<int>(salt.size())) == 1 &&
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), key.data(), static_cast<int>(key.size())) == 1 &&
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(),
                                    reinterpret_cast<const unsigned char*>(kKeyInfo.data()),
                                    static_cast<int>(kKeyInfo.size())) == 1 &&
        EVP_PKEY_derive(ctx.get(), derived.data(), &length) == 1 && length == derived.size();
    if (!ok) throw std::runtime_error("The blob key could not be derived");
    return derived;
}

}  // namespace

// Recovers the chunk count and plaintext size from the sealed length. With 65536-byte chunks and a
// body of 100000 bytes plus two tags, full is 1 and the rest is 34464 plus a tag, so there are 2
// chunks and 100000 plaintext bytes.
std::optional<ChunkedBlobLayout> ChunkedBlobLayout::of(std::uint64_t sealedLength,
                                                       std::size_t chunkSize) {
    constexpr auto kTag = ChunkedBlobCipher::kTagLength;
    if (sealedLength < ChunkedBlobCipher::kHeaderLength + kTag) return std::nullopt;
    const std::uint64_t body = sealedLength - ChunkedBlobCipher::kHeaderLength;
    const std::uint64_t full = body / (chunkSize + kTag);
    const std::uint64_t rest = body % (chunkSize + kTag);
    ChunkedBlobLayout layout{chunkSize, 0, 0};
    // The body holds at least a tag, so a zero rest implies at least one full chunk.
    if (rest == 0) {
        layout.chunkCount = full;  // the last chunk is a full one
    } else if (rest > kTag || (rest == kTag && full == 0)) {
        layout.chunkCount = full + 1;  // a shorter last chunk, or the empty file's only one
    } else {
        // Either the rest is too short for a tag, or it is a bare tag after full chunks: an empty
        // last chunk, which seal() refuses to make.
        return std::nullopt;
    }
    if (layout.chunkCount > ChunkedBlobCipher::kMaxChunks) return std::nullopt;
    layout.plaintextSize = body - layout.chunkCount * kTag;
    return layout;
}

// The inverse of of(). An empty content still gets one chunk, a bare tag, so that its end is
// authenticated too; 100000 bytes in 65536-byte chunks round up to 2.
std::uint64_t ChunkedBlobLayout::sealedLength(std::uint64_t plaintextSize, std::size_t chunkSize) {
    const std::uint64_t chunks =
        plaintextSize == 0 ? 1 : (plaintextSize + chunkSize - 1) / chunkSize;
    return ChunkedBlobCipher::kHeaderLength + plaintextSize +
           chunks * ChunkedBlobCipher::kTagLength;
}

// Only the last chunk may be short, so all chunks start at a fixed stride after the header.
std::uint64_t ChunkedBlobLayout::sealedOffset(std::uint64_t index) const {
    return ChunkedBlobCipher::kHeaderLength + index * (chunkSize + ChunkedBlobCipher::kTagLength);
}

std::size_t ChunkedBlobLayout::plainLength(std::uint64_t index) const {
    // Past the end the subtraction below would wrap to a huge number; the check makes such a chunk
    // empty instead.
    if (index >= chunkCount) return 0;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(chunkSize, plaintextSize - index * chunkSize));
}

void ChunkedBlobCipher::ContextFree::operator()(evp_cipher_ctx_st* ctx) const {
    EVP_CIPHER_CTX_free(ctx);
}

// The steps depend on each other: the header fields must be written and the sealing context keyed
// before headerTag() runs, as it authenticates the former with the latter. The derived key lives
// only in this constructor; afterwards just the contexts hold it in expanded form.
ChunkedBlobCipher::ChunkedBlobCipher(const SecureBytes& key, std::span<const std::uint8_t> salt,
                                     std::span<const std::uint8_t> prefix, unsigned chunkShift) {
    if (salt.size() != kSaltLength || prefix.size() != kPrefixLength)
        throw std::invalid_argument("Invalid salt or nonce prefix length");
    if (chunkShift < kMinChunkShift || chunkShift > kMaxChunkShift)
        throw std::invalid_argument("Invalid chunk size");
    std::copy(kMagic.begin(), kMagic.end(), header_.begin());
    header_[kMagic.size()] = kVersion;
    header_[8] = static_cast<std::uint8_t>(chunkShift);
    std::copy(salt.begin(), salt.end(), header_.begin() + kSaltAt);
    std::copy(prefix.begin(), prefix.end(), header_.begin() + kPrefixAt);
    const SecureBytes derived = blobKey(key, salt);
    sealing_.reset(gcm::newContext());
    opening_.reset(gcm::newContext());
    check(EVP_EncryptInit_ex(sealing_.get(), EVP_aes_256_gcm(), nullptr, derived.data(), nullptr),
          "init");
    check(EVP_DecryptInit_ex(opening_.get(), EVP_aes_256_gcm(), nullptr, derived.data(), nullptr),
          "init");
    const auto tag = headerTag();
    std::copy(tag.begin(), tag.end(), header_.begin() + kTagAt);
}

ChunkedBlobCipher ChunkedBlobCipher::create(const SecureBytes& key, unsigned chunkShift) {
    // Salt and prefix come from one draw and are split below, so a single check covers both.
    std::array<std::uint8_t, kSaltLength + kPrefixLength> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        throw std::runtime_error("The secure random generator failed");
    }
    return ChunkedBlobCipher(key, std::span(random).first(kSaltLength),
                             std::span(random).subspan(kSaltLength), chunkShift);
}

// The caller answers for the salt and prefix: the same pair under the same vault key repeats both
// the blob key and every chunk nonce, so it must not be used for two different contents.
ChunkedBlobCipher ChunkedBlobCipher::withNonce(const SecureBytes& key,
                                               std::span<const std::uint8_t> salt,
                                               std::span<const std::uint8_t> prefix,
                                               unsigned chunkShift) {
    return ChunkedBlobCipher(key, salt, prefix, chunkShift);
}

// Gives nullopt for a head that is short, of another format or altered, and also for the wrong
// key, since that produces another tag; a key of the wrong length throws. Bytes after the header
// are ignored.
std::optional<ChunkedBlobCipher> ChunkedBlobCipher::fromHeader(const SecureBytes& key,
                                                               std::span<const std::uint8_t> head) {
    // The size is tested first because the later conditions index into head; the shift is tested
    // here so that a bad one gives nullopt rather than the constructor's exception.
    if (head.size() < kHeaderLength || !std::equal(kMagic.begin(), kMagic.end(), head.begin()) ||
        head[kMagic.size()] != kVersion || head[8] < kMinChunkShift || head[8] > kMaxChunkShift) {
        return std::nullopt;
    }
    ChunkedBlobCipher cipher(key, head.subspan(kSaltAt, kSaltLength),
                             head.subspan(kPrefixAt, kPrefixLength), head[8]);
    // The constructor has computed the tag afresh from the fields just read, so comparing it with
    // the stored one authenticates the whole header. CRYPTO_memcmp takes the same time wherever
    // the bytes differ.
    if (CRYPTO_memcmp(cipher.header_.data() + kTagAt, head.data() + kTagAt, kTagLength) != 0) {
        return std::nullopt;
    }
    return cipher;
}

ChunkedBlobCipher::ChunkedBlobCipher(ChunkedBlobCipher&&) noexcept = default;
ChunkedBlobCipher& ChunkedBlobCipher::operator=(ChunkedBlobCipher&&) noexcept = default;
ChunkedBlobCipher::~ChunkedBlobCipher() = default;

std::array<std::uint8_t, 12> ChunkedBlobCipher::nonce(std::uint64_t index,
                                                      std::uint8_t flag) const {
    // Only 32 bits of the index are stored below; a larger one would be cut off and repeat an
    // earlier nonce.
    if (index >= kMaxChunks) throw std::length_error("The blob has too many chunks");
    std::array<std::uint8_t, 12> nonce{};
    std::copy_n(header_.begin() + kPrefixAt, kPrefixLength, nonce.begin());
    // The index goes big-endian into bytes 7 to 10, after the prefix: 258 = 0x0102 sets byte 9 to
    // 1 and byte 10 to 2.
    for (int i = 0; i < 4; ++i) nonce[10 - i] = static_cast<std::uint8_t>(index >> (8 * i));
    nonce[11] = flag;
    return nonce;
}

std::array<std::uint8_t, ChunkedBlobCipher::kTagLength> ChunkedBlobCipher::headerTag() {
    // An empty GCM box whose associated data is the header up to its tag.
    const auto iv = nonce(0, kHeaderFlag);
    check(EVP_EncryptInit_ex(sealing_.get(), nullptr, nullptr, nullptr, iv.data()), "nonce");
    int written = 0;
    check(EVP_EncryptUpdate(sealing_.get(), nullptr, &written, header_.data(),
                            static_cast<int>(kTagAt)),
          "header");
    std::array<std::uint8_t, kTagLength> tag{};
    check(EVP_EncryptFinal_ex(sealing_.get(), tag.data(), &written), "final");
    check(EVP_CIPHER_CTX_ctrl(sealing_.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, tag.data()), "tag");
    return tag;
}

// Writes the ciphertext and then its tag, so out needs room for the plaintext plus kTagLength. The
// nonce depends only on the index and the flag, so sealing two different plaintexts as the same
// chunk of one blob would encrypt both with the same keystream.
void ChunkedBlobCipher::seal(std::uint64_t index, bool last,
                             std::span<const std::uint8_t> plaintext, std::uint8_t* out) {
    // Every chunk but the last must be full, or the offsets computed by the layout would not hold;
    // an empty one is allowed only as the sole chunk of an empty content.
    if (plaintext.size() > chunkSize() || (!last && plaintext.size() != chunkSize()) ||
        (last && plaintext.empty() && index != 0)) {
        throw std::invalid_argument("A chunk of the wrong length");
    }
    const auto iv = nonce(index, last ? kLastFlag : kMiddleFlag);
    check(EVP_EncryptInit_ex(sealing_.get(), nullptr, nullptr, nullptr, iv.data()), "nonce");
    int written = 0;
    if (!plaintext.empty()) {
        check(EVP_EncryptUpdate(sealing_.get(), out, &written, plaintext.data(),
                                static_cast<int>(plaintext.size())),
              "encrypt");
    }
    check(EVP_EncryptFinal_ex(sealing_.get(), out + plaintext.size(), &written), "final");
    check(EVP_CIPHER_CTX_ctrl(sealing_.get(), EVP_CTRL_GCM_GET_TAG, kTagLength,
                              out + plaintext.size()),
          "tag");
}

// Decrypts one chunk and says whether its tag matched. A chunk moved to another index, or a middle
// chunk presented as the last, is opened under a different nonce and fails, which is how
// reordering and a cut-off end show up.
bool ChunkedBlobCipher::open(std::uint64_t index, bool last, std::span<const std::uint8_t> sealed,
                             std::uint8_t* out) {
    if (sealed.size() < kTagLength || sealed.size() - kTagLength > chunkSize()) return false;
    const std::size_t length = sealed.size() - kTagLength;
    // Copied because sealed is read-only, while OpenSSL's control call takes a non-const pointer.
    std::array<std::uint8_t, kTagLength> tag{};
    std::copy_n(sealed.begin() + static_cast<std::ptrdiff_t>(length), kTagLength, tag.begin());
    const auto iv = nonce(index, last ? kLastFlag : kMiddleFlag);
    check(EVP_DecryptInit_ex(opening_.get(), nullptr, nullptr, nullptr, iv.data()), "nonce");
    int written = 0;
    if (length > 0) {
        check(EVP_DecryptUpdate(opening_.get(), out, &written, sealed.data(),
                                static_cast<int>(length)),
              "decrypt");
    }
    check(EVP_CIPHER_CTX_ctrl(opening_.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()), "tag");
    std::uint8_t none[16];
    if (EVP_DecryptFinal_ex(opening_.get(), none, &written) == 1) return true;
    // The plaintext was written before the tag could be checked, so after a mismatch it is wiped
    // and the caller is left with no unauthenticated bytes.
    OPENSSL_cleanse(out, length);
    return false;
}

}  // namespace quillvex
