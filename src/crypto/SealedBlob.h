#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "crypto/Bytes.h"
#include "crypto/ChunkedBlobCipher.h"
#include "crypto/CryptoEngine.h"
#include "crypto/SecureBytes.h"

namespace quillvex {

/// Seals a plaintext that arrives in pieces into a chunked blob (docs/blob-format.md). A chunk
/// is sealed once the next byte after it arrives, so that the last one, sealed by finish(),
/// carries the last-chunk flag; only one chunk of plaintext is ever held, and sealed in place.
class ChunkedBlobSealer {
  public:
    /// Takes the next sealed bytes (the header, then each chunk with its tag); they are valid
    /// only during the call.
    using Emit = std::function<void(std::span<const std::uint8_t>)>;

    explicit ChunkedBlobSealer(ChunkedBlobCipher cipher);
    ~ChunkedBlobSealer();
    ChunkedBlobSealer(ChunkedBlobSealer&&) noexcept = default;
    ChunkedBlobSealer& operator=(ChunkedBlobSealer&&) noexcept = default;

    /// Adds the next piece; emits what it completes (the header first).
    void append(std::span<const std::uint8_t> plaintext, const Emit& emit);
    /// Emits the last chunk (and the header, for an empty blob). Throws when called twice.
    void finish(const Emit& emit);
    /// As above, appending to `out`.
    void append(std::span<const std::uint8_t> plaintext, Bytes& out) {
        append(plaintext, appender(out));
    }
    void finish(Bytes& out) { finish(appender(out)); }
    /// Plaintext bytes appended so far.
    std::uint64_t plaintextLength() const { return length_; }

  private:
    static Emit appender(Bytes& out) {
        return [&out](std::span<const std::uint8_t> bytes) {
            out.insert(out.end(), bytes.begin(), bytes.end());
        };
    }
    void sealChunk(std::span<const std::uint8_t> plaintext, bool last, const Emit& emit);
    void sealBuffered(bool last, const Emit& emit);
    void emitHeader(const Emit& emit);

    ChunkedBlobCipher cipher_;
    Bytes chunk_;  // a chunk's plaintext, sealed in place (room for its tag after it)
    std::size_t buffered_ = 0;
    std::uint64_t chunks_ = 0;
    std::uint64_t length_ = 0;
    bool headerOut_ = false;
    bool finished_ = false;
};

/// Seals `plaintext` whole into a new chunked blob.
Bytes sealChunkedBlob(const SecureBytes& key, std::span<const std::uint8_t> plaintext);

/// Opens a whole blob of either format in place: a chunked blob (known by its header, see
/// ChunkedBlobCipher::fromHeader) or else a single sealed box (CryptoEngine::openInPlace).
/// The plaintext is returned as the front part of `blob`'s bytes it occupies. Throws
/// AuthenticationError when any part does not open (the partly opened bytes are wiped) and
/// std::runtime_error when the blob is too short to be either.
std::span<std::uint8_t> openSealedBlobInPlace(const CryptoEngine& crypto, const SecureBytes& key,
                                              std::span<std::uint8_t> blob);

}  // namespace quillvex
