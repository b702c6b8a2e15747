/*
 * Records a keyed digest for each block of a box's ciphertext, then uses those digests to decrypt
 * single blocks without another pass over the whole box. The digester takes ciphertext in order,
 * and its finished list is what the reader needs. There read() asks load() for a block that is not
 * in memory; load() hashes the ciphertext, compares, and only then decrypts in place, keeping that
 * block for the next read.
 */
#include "store/CheckedBoxReader.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

#include "crypto/CryptoEngine.h"
#include "store/PieceCopy.h"

namespace quillvex {

BoxBlockDigester::BoxBlockDigester(const SecureBytes& key, std::span<const std::uint8_t> header)
    : digest_(key, header) {}

void BoxBlockDigester::update(std::span<const std::uint8_t> ciphertext) {
    while (!ciphertext.empty()) {
        // An update is cut at the block boundary: with 700 KiB already hashed, a 500 KiB piece
        // gives 324 KiB to this block and 176 KiB to the next.
        const std::size_t room = CheckedBoxes::kBlock - static_cast<std::size_t>(digest_.length());
        const std::size_t take = std::min(room, ciphertext.size());
        digest_.update(ciphertext.first(take));
        ciphertext = ciphertext.subspan(take);
        if (digest_.length() == CheckedBoxes::kBlock) {
            digests_->push_back(digest_.finish());
            digest_.restart();
        }
    }
}

std::shared_ptr<const CheckedBoxes::Digests> BoxBlockDigester::finish() {
    // Ciphertext that ended on a block boundary, or was empty, adds no digest here.
    if (digest_.length() > 0) digests_->push_back(digest_.finish());
    return std::move(digests_);
}

CheckedBoxReader::CheckedBoxReader(BlobReader& reader, const SecureBytes& key,
                                   std::span<const std::uint8_t> header,
                                   std::shared_ptr<const CheckedBoxes::Digests> digests)
    : reader_(&reader),
      size_(reader.size() - CryptoEngine::kSealOverhead),
      digest_(key, header),
      opener_(BlobOpener::fromBlock(key, header, 0)),
      digests_(std::move(digests)) {}

CheckedBoxReader::~CheckedBoxReader() {
    if (!plain_.empty()) OPENSSL_cleanse(plain_.data(), plain_.size());
}

void CheckedBoxReader::load(std::uint64_t block) {
    const std::uint64_t from = block * CheckedBoxes::kBlock;
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(CheckedBoxes::kBlock, size_ - from));
    // Cleared before the buffer changes, so a load that throws cannot leave ciphertext to be taken
    // for the old block's plaintext.
    loaded_ = ~std::uint64_t{0};
    plain_.resize(length);
    reader_->readAt(CryptoEngine::kSealOverhead + from, plain_);
    digest_.restart();
    digest_.update(plain_);
    const auto digest = digest_.finish();
    const auto& checked = (*digests_)[static_cast<std::size_t>(block)];
    if (CRYPTO_memcmp(digest.data(), checked.data(), digest.size()) != 0) {
        throw AuthenticationError();
    }
    opener_.restartAt(from / 16);  // blocks start on AES blocks
    opener_.decrypt(plain_, plain_.data());
    loaded_ = block;
}

void CheckedBoxReader::read(std::uint64_t offset, std::span<std::uint8_t> out) {
    copyFromPieces(offset, out, CheckedBoxes::kBlock, [&](std::uint64_t block) {
        if (block != loaded_) load(block);
        return std::span<const std::uint8_t>(plain_);
    });
}

}  // namespace quillvex
