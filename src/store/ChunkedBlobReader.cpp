/*
 * Opens a blob's chunks in batches and serves runs of plaintext from them. The header decides
 * whether the blob is chunked at all, and the layout computed from its length then gives each
 * chunk's place and size. read() takes pieces from one buffer, which openBatch() refills when a
 * wanted chunk is not there, and verifyAll() walks the chunks through the same buffer. buffered()
 * goes by the first index and the count alone, so these two are set only after a whole batch has
 * opened.
 */
#include "store/ChunkedBlobReader.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

#include "crypto/CryptoEngine.h"
#include "store/PieceCopy.h"

namespace quillvex {

std::optional<ChunkedBlobReader> ChunkedBlobReader::open(BlobReader& reader,
                                                         const SecureBytes& key) {
    if (reader.size() < ChunkedBlobCipher::kHeaderLength) return std::nullopt;
    Bytes head(ChunkedBlobCipher::kHeaderLength);
    reader.readAt(0, head);
    auto cipher = ChunkedBlobCipher::fromHeader(key, head);
    if (!cipher) return std::nullopt;
    const auto layout = ChunkedBlobLayout::of(reader.size(), cipher->chunkSize());
    if (!layout) throw AuthenticationError();
    return ChunkedBlobReader(reader, std::move(*cipher), *layout);
}

ChunkedBlobReader::ChunkedBlobReader(BlobReader& reader, ChunkedBlobCipher cipher,
                                     ChunkedBlobLayout layout)
    : reader_(&reader), cipher_(std::move(cipher)), layout_(layout) {
    const std::size_t sealedChunk = layout_.chunkSize + ChunkedBlobCipher::kTagLength;
    // Holds as many whole sealed chunks as fit in kBatch, but at least one: sealed chunks of
    // 300,000 bytes give a buffer of 900,000, while one of 2 MiB gets a buffer of its own size.
    buffer_.resize(std::max(sealedChunk, kBatch / sealedChunk * sealedChunk));
}

ChunkedBlobReader::~ChunkedBlobReader() {
    if (!buffer_.empty()) OPENSSL_cleanse(buffer_.data(), buffer_.size());
}

std::optional<std::span<const std::uint8_t>> ChunkedBlobReader::buffered(
    std::uint64_t index) const {
    if (index < bufferedFirst_ || index >= bufferedFirst_ + bufferedCount_) return std::nullopt;
    const std::size_t sealedChunk = layout_.chunkSize + ChunkedBlobCipher::kTagLength;
    return std::span<const std::uint8_t>(buffer_).subspan(
        static_cast<std::size_t>(index - bufferedFirst_) * sealedChunk, layout_.plainLength(index));
}

std::uint64_t ChunkedBlobReader::openBatch(std::uint64_t first, std::uint64_t last) {
    const std::size_t sealedChunk = layout_.chunkSize + ChunkedBlobCipher::kTagLength;
    const std::uint64_t count =
        std::min<std::uint64_t>(last - first + 1, buffer_.size() / sealedChunk);
    const std::uint64_t from = layout_.sealedOffset(first);
    // The last chunk may be short, so the computed end is capped at the blob's real end.
    const std::uint64_t to = std::min(reader_->size(), layout_.sealedOffset(first + count));
    // The old chunks are disowned before they are overwritten; a failed read or open then leaves
    // nothing that buffered() would return.
    bufferedCount_ = 0;
    reader_->readAt(from, std::span(buffer_).first(static_cast<std::size_t>(to - from)));
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto index = first + i;
        const auto sealed =
            std::span(buffer_).subspan(static_cast<std::size_t>(i) * sealedChunk,
                                       layout_.plainLength(index) + ChunkedBlobCipher::kTagLength);
        if (!cipher_.open(index, layout_.isLast(index), sealed, sealed.data())) {
            OPENSSL_cleanse(buffer_.data(), buffer_.size());
            throw AuthenticationError();
        }
    }
    bufferedFirst_ = first;
    bufferedCount_ = count;
    return count;
}

void ChunkedBlobReader::verifyAll() {
    for (std::uint64_t index = 0; index < layout_.chunkCount;) {
        index += openBatch(index, layout_.chunkCount - 1);
    }
    OPENSSL_cleanse(buffer_.data(), buffer_.size());
    bufferedCount_ = 0;
}

void ChunkedBlobReader::read(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (out.empty()) return;
    // Subtracting instead of adding keeps a huge offset from wrapping round past the check.
    if (offset > size() || out.size() > size() - offset)
        throw std::out_of_range("A read past the end of the file");
    // Bounds the read-ahead: a batch may go on to the run's last chunk but not past it.
    const std::uint64_t last = layout_.chunkOf(offset + out.size() - 1);
    copyFromPieces(offset, out, layout_.chunkSize, [&](std::uint64_t index) {
        if (!buffered(index)) openBatch(index, last);
        return *buffered(index);
    });
}

}  // namespace quillvex
