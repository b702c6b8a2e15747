/*
 * Passes plaintext through the sealer, whose sealed output reaches the writer by callback; finish
 * comes after the last append.
 */
#include "store/PendingBlob.h"

#include <utility>

namespace quillvex {

PendingBlob::PendingBlob(ChunkedBlobSealer sealer, std::unique_ptr<BlobWriter> writer,
                         std::string uuid, VaultOpenToken vault, std::shared_ptr<void> reservation)
    : sealer_(std::move(sealer)),
      writer_(std::move(writer)),
      uuid_(std::move(uuid)),
      vault_(std::move(vault)),
      reservation_(std::move(reservation)) {}

void PendingBlob::append(std::span<const std::uint8_t> bytes) {
    sealer_.append(bytes,
                   [this](std::span<const std::uint8_t> sealed) { writer_->append(sealed); });
}

void PendingBlob::finish() {
    // The sealer may still hand out sealed bytes here, so the writer can only be finished
    // afterwards.
    sealer_.finish([this](std::span<const std::uint8_t> sealed) { writer_->append(sealed); });
    writer_->finish();
}

}  // namespace quillvex
