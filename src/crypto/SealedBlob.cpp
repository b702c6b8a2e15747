/*
 * Writes and reads chunked blobs. The sealer takes plaintext in pieces of any size, holds back up
 * to one chunk, and hands the header and then each sealed chunk to the emit callback in order;
 * finish() must be called once to seal the last chunk. The two free functions handle a whole blob
 * in memory, and opening also accepts the older single box.
 */
#include "crypto/SealedBlob.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace quillvex {

// The size is read from cipher_, since the parameter has already been moved from; this needs
// cipher_ to be declared before chunk_. The extra 16 bytes make room for the tag when a full chunk
// is sealed in place.
ChunkedBlobSealer::ChunkedBlobSealer(ChunkedBlobCipher cipher)
    : cipher_(std::move(cipher)), chunk_(cipher_.chunkSize() + ChunkedBlobCipher::kTagLength) {}

ChunkedBlobSealer::~ChunkedBlobSealer() {
    if (!chunk_.empty()) OPENSSL_cleanse(chunk_.data(), chunk_.size());
}

void ChunkedBlobSealer::emitHeader(const Emit& emit) {
    if (headerOut_) return;
    emit(cipher_.header());
    // Set after the callback returns, so a header whose emit threw is offered again.
    headerOut_ = true;
}

void ChunkedBlobSealer::sealChunk(std::span<const std::uint8_t> plaintext, bool last,
                                  const Emit& emit) {
    emitHeader(emit);
    // In place when the plaintext is the buffered chunk: GCM allows it.
    cipher_.seal(chunks_, last, plaintext, chunk_.data());
    // The number goes into the chunk's nonce, so it advances before emit: even if the callback
    // throws, no later chunk is sealed under the same nonce.
    ++chunks_;
    emit(std::span(chunk_).first(plaintext.size() + ChunkedBlobCipher::kTagLength));
}

void ChunkedBlobSealer::sealBuffered(bool last, const Emit& emit) {
    sealChunk(std::span(chunk_).first(buffered_), last, emit);
    buffered_ = 0;
}

// With 64 KiB chunks, 150000 bytes given to an empty sealer seal two chunks directly and leave
// 18928 buffered. Exactly 131072 bytes seal one and keep the second, because only finish() knows
// it is the last.
void ChunkedBlobSealer::append(std::span<const std::uint8_t> plaintext, const Emit& emit) {
    if (finished_) throw std::logic_error("The blob is already finished");
    emitHeader(emit);
    const std::size_t size = cipher_.chunkSize();
    while (!plaintext.empty()) {
        // A full chunk is sealed only now that a byte follows it: it is not the last.
        if (buffered_ == size) sealBuffered(false, emit);
        if (buffered_ == 0 && plaintext.size() > size) {
            // A whole chunk with more after it: sealed straight from the piece.
            sealChunk(plaintext.first(size), false, emit);
            length_ += size;
            plaintext = plaintext.subspan(size);
            continue;
        }
        const std::size_t room = std::min(plaintext.size(), size - buffered_);
        std::copy_n(plaintext.begin(), room,
                    chunk_.begin() + static_cast<std::ptrdiff_t>(buffered_));
        buffered_ += room;
        length_ += room;
        plaintext = plaintext.subspan(room);
    }
}

void ChunkedBlobSealer::finish(const Emit& emit) {
    if (finished_) throw std::logic_error("The blob is already finished");
    // Runs even with nothing buffered: an empty file becomes the 48-byte header and one 16-byte
    // tag.
    sealBuffered(true, emit);
    finished_ = true;
}

Bytes sealChunkedBlob(const SecureBytes& key, std::span<const std::uint8_t> plaintext) {
    auto cipher = ChunkedBlobCipher::create(key);
    Bytes out;
    out.reserve(ChunkedBlobLayout::sealedLength(plaintext.size(), cipher.chunkSize()));
    ChunkedBlobSealer sealer(std::move(cipher));
    sealer.append(plaintext, out);
    sealer.finish(out);
    return out;
}

std::span<std::uint8_t> openSealedBlobInPlace(const CryptoEngine& crypto, const SecureBytes& key,
                                              std::span<std::uint8_t> blob) {
    auto cipher = ChunkedBlobCipher::fromHeader(key, blob);
    // A chunked blob under the wrong key also lands here and fails as a single box.
    if (!cipher) return crypto.openInPlace(blob, key);
    const auto layout = ChunkedBlobLayout::of(blob.size(), cipher->chunkSize());
    if (!layout) throw AuthenticationError();
    // Each chunk's plaintext moves down over the header and the tags before it, never past
    // bytes not opened yet.
    std::size_t written = 0;
    for (std::uint64_t index = 0; index < layout->chunkCount; ++index) {
        const std::size_t length = layout->plainLength(index);
        const auto sealed = blob.subspan(static_cast<std::size_t>(layout->sealedOffset(index)),
                                         length + ChunkedBlobCipher::kTagLength);
        if (!cipher->open(index, layout->isLast(index), sealed, sealed.data())) {
            OPENSSL_cleanse(blob.data(), written);
            throw AuthenticationError();
        }
        // Chunk 1 of a 64 KiB layout opens at offset 65600 and moves to 65536; the ranges overlap,
        // hence memmove.
        std::memmove(blob.data() + written, sealed.data(), length);
        written += length;
    }
    // This plaintext starts at the front of the blob, a single box's 28 bytes in, so callers must
    // use the returned span.
    return blob.first(written);
}

}  // namespace quillvex
