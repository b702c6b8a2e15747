#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "crypto/SecureBytes.h"

struct evp_cipher_ctx_st;

namespace quillvex {

/// Where the chunks of a chunked blob lie, from its sealed length (docs/blob-format.md):
/// every chunk but the last holds chunkSize plaintext bytes, the last 1 to chunkSize (0 only
/// when it is the only one: an empty file), each followed by its 16-byte tag.
struct ChunkedBlobLayout {
    std::size_t chunkSize = 0;
    std::uint64_t plaintextSize = 0;
    std::uint64_t chunkCount = 0;

    /// The layout of a blob of `sealedLength` bytes; none when no plaintext seals to that
    /// length (a blob cut inside a tag or a header).
    static std::optional<ChunkedBlobLayout> of(std::uint64_t sealedLength, std::size_t chunkSize);
    /// The sealed length of `plaintextSize` bytes.
    static std::uint64_t sealedLength(std::uint64_t plaintextSize, std::size_t chunkSize);

    /// The chunk that holds plaintext byte `offset`.
    std::uint64_t chunkOf(std::uint64_t offset) const { return offset / chunkSize; }
    /// Where chunk `index` starts in the blob.
    std::uint64_t sealedOffset(std::uint64_t index) const;
    /// The plaintext length of chunk `index`.
    std::size_t plainLength(std::uint64_t index) const;
    bool isLast(std::uint64_t index) const { return index + 1 == chunkCount; }
};

/// The cipher of one chunked blob: a header, then chunks each sealed with AES-256-GCM under
/// a key of the blob's own (HKDF-SHA256 of the vault key and the header's salt) and the nonce
/// prefix | chunk number | last-chunk flag, so chunks cannot be reordered, dropped,
/// duplicated, cut off or added without a chunk failing to open. Any chunk opens on its own,
/// so a range costs only the chunks it touches. The header carries a tag of its own, which
/// tells a chunked blob from a single sealed box by its content alone (see fromHeader).
///
/// Holds the expanded blob key, not the key; OpenSSL wipes it when the cipher goes away.
class ChunkedBlobCipher {
  public:
    static constexpr std::size_t kHeaderLength = 48;
    static constexpr std::size_t kTagLength = 16;
    static constexpr std::size_t kSaltLength = 16;
    static constexpr std::size_t kPrefixLength = 7;
    static constexpr unsigned kDefaultChunkShift = 16;  // 64 KiB
    static constexpr unsigned kMinChunkShift = 12;
    static constexpr unsigned kMaxChunkShift = 24;
    /// Chunk numbers are 32 bits.
    static constexpr std::uint64_t kMaxChunks = std::uint64_t{1} << 32;

    /// A new blob's cipher: fresh random salt and nonce prefix.
    static ChunkedBlobCipher create(const SecureBytes& key,
                                    unsigned chunkShift = kDefaultChunkShift);
    /// A cipher with the given salt and nonce prefix (the format's test vectors).
    static ChunkedBlobCipher withNonce(const SecureBytes& key, std::span<const std::uint8_t> salt,
                                       std::span<const std::uint8_t> prefix, unsigned chunkShift);
    /// The cipher of the blob that starts with `head`; none unless `head` holds a chunked
    /// header of this version whose tag opens under `key`. An old single box starts with a
    /// random nonce, so it fails this with a chance of 2^-56 for the magic times 2^-128 for
    /// the tag: the content alone says which format a blob has.
    static std::optional<ChunkedBlobCipher> fromHeader(const SecureBytes& key,
                                                       std::span<const std::uint8_t> head);

    ChunkedBlobCipher(ChunkedBlobCipher&&) noexcept;
    ChunkedBlobCipher& operator=(ChunkedBlobCipher&&) noexcept;
    ~ChunkedBlobCipher();

    /// The blob's first kHeaderLength bytes.
    std::span<const std::uint8_t> header() const { return header_; }
    std::size_t chunkSize() const { return std::size_t{1} << header_[8]; }
    /// Seals chunk `index` into `out`, which has room for plaintext.size() + kTagLength bytes.
    void seal(std::uint64_t index, bool last, std::span<const std::uint8_t> plaintext,
              std::uint8_t* out);
    /// Opens chunk `index` into `out` (room for sealed.size() - kTagLength bytes; it may be
    /// the input itself). False when the chunk does not open as number `index` with that
    /// flag; `out` is wiped then.
    bool open(std::uint64_t index, bool last, std::span<const std::uint8_t> sealed,
              std::uint8_t* out);

  private:
    ChunkedBlobCipher(const SecureBytes& key, std::span<const std::uint8_t> salt,
                      std::span<const std::uint8_t> prefix, unsigned chunkShift);
    std::array<std::uint8_t, 12> nonce(std::uint64_t index, std::uint8_t flag) const;
    std::array<std::uint8_t, kTagLength> headerTag();

    struct ContextFree {
        void operator()(evp_cipher_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_cipher_ctx_st, ContextFree> sealing_;
    std::unique_ptr<evp_cipher_ctx_st, ContextFree> opening_;
    std::array<std::uint8_t, kHeaderLength> header_{};
};

}  // namespace quillvex
