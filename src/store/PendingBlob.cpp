#include "store/PendingBlob.h"

#include <algorithm>
#include <utility>

namespace quillvex {

PendingBlob::PendingBlob(ChunkedBlobSealer sealer, std::unique_ptr<BlobWriter> writer,
                         std::string uuid, VaultOpenToken vault, std::shared_ptr<void> reservation,
                         std::size_t chunk)
    : sealer_(std::move(sealer)),
      writer_(std::move(writer)),
      uuid_(std::move(uuid)),
      vault_(std::move(vault)),
      reservation_(std::move(reservation)),
      chunk_(std::max<std::size_t>(chunk, 1)) {}

void PendingBlob::append(std::span<const std::uint8_t> bytes) {
    // In slices, so the sealed bytes waiting for the blob never pass a piece and a chunk.
    while (!bytes.empty()) {
        const std::size_t slice = std::min(bytes.size(), chunk_);
        sealer_.append(bytes.first(slice), buffer_);
        bytes = bytes.subspan(slice);
        if (buffer_.size() >= chunk_) {
            writer_->append(buffer_);
            buffer_.clear();
        }
    }
}

void PendingBlob::finish() {
    sealer_.finish(buffer_);
    writer_->append(buffer_);
    buffer_.clear();
    writer_->finish();
}

}  // namespace quillvex
