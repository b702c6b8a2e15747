#include "store/FileStream.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "store/StorageError.h"
#include "vault/crypto/CryptoEngine.h"

namespace quillvex {

FileStream::FileStream(std::unique_ptr<BlobReader> reader, const SecureBytes& key,
                       PathClaims::Hold hold, std::weak_ptr<const void> vault, std::size_t chunk)
    : reader_(std::move(reader)),
      header_(CryptoEngine::kSealOverhead),
      hold_(std::move(hold)),
      vault_(std::move(vault)),
      chunk_(std::max<std::size_t>(chunk, 1)) {
    if (reader_->size() < CryptoEngine::kSealOverhead) {
        throw std::runtime_error("Encrypted data is too short");
    }
    size_ = reader_->size() - CryptoEngine::kSealOverhead;
    reader_->readAt(0, header_);
    checker_ = std::make_unique<BlobTagCheck>(key, header_);
    opener_ = std::make_unique<BlobOpener>(key, header_);
}

void FileStream::requireVault() const {
    if (vault_.expired()) throw StorageError("The vault was locked while the file was being read");
}

void FileStream::verify() {
    Bytes scratch(static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, size_)));
    const auto checker = std::move(checker_);
    for (std::uint64_t at = 0; at < size_;) {
        requireVault();
        const auto piece = std::span(
            scratch.data(),
            static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), size_ - at)));
        reader_->readAt(CryptoEngine::kSealOverhead + at, piece);
        checker->update(piece);
        at += piece.size();
    }
    if (!checker->matches()) throw AuthenticationError();
}

std::size_t FileStream::read(std::span<std::uint8_t> out) {
    if (!opener_) return 0;
    requireVault();
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>({out.size(), chunk_, remaining()}));
    const auto piece = out.first(count);
    reader_->readAt(CryptoEngine::kSealOverhead + position_, piece);
    opener_->decrypt(piece, piece.data());
    if (position_ + count == size_) {
        const bool authentic = opener_->finish();
        opener_.reset();
        if (!authentic) {
            std::fill(piece.begin(), piece.end(), std::uint8_t{0});
            throw AuthenticationError();
        }
    }
    position_ += count;
    return count;
}

}  // namespace quillvex
