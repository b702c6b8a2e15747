#include "store/PendingBlob.h"

#include <algorithm>
#include <utility>

#include "crypto/CryptoEngine.h"

namespace quillvex {

PendingBlob::PendingBlob(BlobSealer sealer, std::unique_ptr<BlobWriter> writer, std::string uuid,
                         VaultOpenToken vault, std::shared_ptr<void> reservation, std::size_t chunk)
    : sealer_(std::move(sealer)),
      writer_(std::move(writer)),
      uuid_(std::move(uuid)),
      vault_(std::move(vault)),
      reservation_(std::move(reservation)),
      buffer_(std::max<std::size_t>(chunk, 1)) {
    // The tag's place is kept and filled in once the last piece is sealed.
    Bytes header(CryptoEngine::kSealOverhead, 0);
    std::copy(sealer_.nonce().begin(), sealer_.nonce().end(), header.begin());
    writer_->append(header);
}

void PendingBlob::append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t room = std::min(bytes.size(), buffer_.size() - buffered_);
        sealer_.encrypt(bytes.first(room), buffer_.data() + buffered_);
        buffered_ += room;
        bytes = bytes.subspan(room);
        if (buffered_ == buffer_.size()) {
            writer_->append(buffer_);
            buffered_ = 0;
        }
    }
}

void PendingBlob::finish() {
    writer_->append(std::span(buffer_).first(buffered_));
    buffered_ = 0;
    const auto tag = sealer_.finish();
    writer_->overwrite(CryptoEngine::kNonceLength, tag);
    writer_->finish();
}

}  // namespace quillvex
