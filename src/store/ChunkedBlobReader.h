#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "crypto/Bytes.h"
#include "crypto/ChunkedBlobCipher.h"
#include "crypto/SecureBytes.h"
#include "store/backend/BlobReader.h"

namespace quillvex {

/// Reads runs of plaintext of a chunked blob (docs/blob-format.md), reading and opening only
/// the chunks a run touches. The chunk opened last is kept, so small reads in a row open each
/// chunk once.
class ChunkedBlobReader {
  public:
    /// Sealed bytes read from the backend per call at most.
    static constexpr std::size_t kBatch = std::size_t{1} << 20;

    /// The reader of `reader`'s blob, which it does not own; none when the blob is not a
    /// chunked one under `key` (then it is a single sealed box). Throws AuthenticationError
    /// when the header is one but no plaintext seals to the blob's length (it was cut or
    /// extended inside a chunk).
    static std::optional<ChunkedBlobReader> open(BlobReader& reader, const SecureBytes& key);

    ChunkedBlobReader(ChunkedBlobReader&&) noexcept = default;
    ChunkedBlobReader& operator=(ChunkedBlobReader&&) noexcept = default;
    ~ChunkedBlobReader();

    /// Length of the plaintext.
    std::uint64_t size() const { return layout_.plaintextSize; }
    /// Fills `out` with the plaintext from `offset` on (the run must lie within size()).
    /// Throws AuthenticationError when a chunk it touches does not open as the chunk of that
    /// place (changed, moved, or the file cut or extended there); `out` is wiped then, so
    /// nothing of the run is handed out.
    void read(std::uint64_t offset, std::span<std::uint8_t> out);
    /// Opens every chunk (the empty last one of an empty file too), handing out nothing;
    /// throws AuthenticationError at the first that does not open.
    void verifyAll();

  private:
    ChunkedBlobReader(BlobReader& reader, ChunkedBlobCipher cipher, ChunkedBlobLayout layout);
    /// Reads and opens the chunks `first` up to `last`, at most a batch of them, into
    /// buffer_; returns how many it opened.
    std::uint64_t openBatch(std::uint64_t first, std::uint64_t last);
    /// The plaintext of chunk `index` if it is in buffer_.
    std::optional<std::span<const std::uint8_t>> buffered(std::uint64_t index) const;

    BlobReader* reader_;
    ChunkedBlobCipher cipher_;
    ChunkedBlobLayout layout_;
    // Opened chunks, each at the place it was read to (its plaintext first, its tag after).
    Bytes buffer_;
    std::uint64_t bufferedFirst_ = 0;
    std::uint64_t bufferedCount_ = 0;
};

}  // namespace quillvex
