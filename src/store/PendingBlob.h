#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "crypto/Bytes.h"
#include "crypto/SealedBlob.h"
#include "store/VaultOpenToken.h"
#include "store/backend/BlobWriter.h"

namespace quillvex {

class VaultStore;

/// The content of a file being uploaded, sealed chunk by chunk as it arrives (a chunked
/// blob, docs/blob-format.md) and written straight into its new blob, so an upload of any size
/// takes a fixed amount of memory. Made by VaultStore::beginWrite for the vault attached at that
/// moment and stored by VaultStore::finishWrite, which refuses it if that vault was detached in
/// between. Dropped unfinished (a cut-off upload), its partial blob is removed. Each chunk
/// goes to the blob as soon as it is sealed.
class PendingBlob {
  public:
    /// Plaintext a caller that feeds it from a stream reads per step.
    static constexpr std::size_t kChunk = std::size_t{1} << 20;

    PendingBlob(ChunkedBlobSealer sealer, std::unique_ptr<BlobWriter> writer, std::string uuid,
                VaultOpenToken vault, std::shared_ptr<void> reservation);

    /// Seals the next piece; throws the blob write's error (the blob is then unusable).
    void append(std::span<const std::uint8_t> bytes);
    /// Plaintext bytes appended so far.
    std::uint64_t size() const { return sealer_.plaintextLength(); }

  private:
    friend class VaultStore;
    /// Seals and writes the last chunk, and makes the blob complete.
    void finish();

    ChunkedBlobSealer sealer_;
    std::unique_ptr<BlobWriter> writer_;
    std::string uuid_;
    VaultOpenToken vault_;
    // Keeps the blob from the orphan collection until this write has ended.
    std::shared_ptr<void> reservation_;
};

}  // namespace quillvex
