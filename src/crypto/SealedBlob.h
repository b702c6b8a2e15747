#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/Bytes.h"
#include "crypto/ChunkedBlobCipher.h"
#include "crypto/CryptoEngine.h"
#include "crypto/SecureBytes.h"

namespace quillvex {

/// Seals a plaintext that arrives in pieces into a chunked blob (docs/blob-format.md). A chunk
/// is sealed once the next byte after it arrives, so that the last one, sealed by finish(),
/// carries the last-chunk flag; only one chunk of plaintext is ever held.
class ChunkedBlobSealer {
  public:
    explicit ChunkedBlobSealer(ChunkedBlobCipher cipher);
    ~ChunkedBlobSealer();
    ChunkedBlobSealer(ChunkedBlobSealer&&) noexcept = default;
    ChunkedBlobSealer& operator=(ChunkedBlobSealer&&) noexcept = default;

    /// Adds the next piece; appends to `out` what it completes (the header first).
    void append(std::span<const std::uint8_t> plaintext, Bytes& out);
    /// Appends the last chunk (and the header, for an empty blob). Throws when called twice.
    void finish(Bytes& out);
    /// Plaintext bytes appended so far.
    std::uint64_t plaintextLength() const { return length_; }

  private:
    void sealChunk(std::span<const std::uint8_t> plaintext, bool last, Bytes& out);
    void sealBuffered(bool last, Bytes& out);
    void emitHeader(Bytes& out);

    ChunkedBlobCipher cipher_;
    Bytes chunk_;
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
