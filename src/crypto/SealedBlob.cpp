#include "crypto/SealedBlob.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace quillvex {

ChunkedBlobSealer::ChunkedBlobSealer(ChunkedBlobCipher cipher)
    : cipher_(std::move(cipher)), chunk_(cipher_.chunkSize()) {}

ChunkedBlobSealer::~ChunkedBlobSealer() {
    if (!chunk_.empty()) OPENSSL_cleanse(chunk_.data(), chunk_.size());
}

void ChunkedBlobSealer::emitHeader(Bytes& out) {
    if (headerOut_) return;
    const auto header = cipher_.header();
    out.insert(out.end(), header.begin(), header.end());
    headerOut_ = true;
}

void ChunkedBlobSealer::sealChunk(std::span<const std::uint8_t> plaintext, bool last, Bytes& out) {
    emitHeader(out);
    const std::size_t at = out.size();
    out.resize(at + plaintext.size() + ChunkedBlobCipher::kTagLength);
    cipher_.seal(chunks_, last, plaintext, out.data() + at);
    ++chunks_;
}

void ChunkedBlobSealer::sealBuffered(bool last, Bytes& out) {
    sealChunk(std::span(chunk_).first(buffered_), last, out);
    buffered_ = 0;
}

void ChunkedBlobSealer::append(std::span<const std::uint8_t> plaintext, Bytes& out) {
    if (finished_) throw std::logic_error("The blob is already finished");
    emitHeader(out);
    while (!plaintext.empty()) {
        // A full chunk is sealed only now that a byte follows it: it is not the last.
        if (buffered_ == chunk_.size()) sealBuffered(false, out);
        if (buffered_ == 0 && plaintext.size() > chunk_.size()) {
            // A whole chunk with more after it: sealed straight from the piece.
            sealChunk(plaintext.first(chunk_.size()), false, out);
            length_ += chunk_.size();
            plaintext = plaintext.subspan(chunk_.size());
            continue;
        }
        const std::size_t room = std::min(plaintext.size(), chunk_.size() - buffered_);
        std::copy_n(plaintext.begin(), room,
                    chunk_.begin() + static_cast<std::ptrdiff_t>(buffered_));
        buffered_ += room;
        length_ += room;
        plaintext = plaintext.subspan(room);
    }
}

void ChunkedBlobSealer::finish(Bytes& out) {
    if (finished_) throw std::logic_error("The blob is already finished");
    sealBuffered(true, out);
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
        std::memmove(blob.data() + written, sealed.data(), length);
        written += length;
    }
    return blob.first(written);
}

}  // namespace quillvex
