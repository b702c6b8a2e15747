#pragma once

#include <openssl/crypto.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quillvex {

/// Fills `out` with the bytes from `offset` on of a content cut into pieces of `pieceSize`
/// bytes, piece `i` given by `pieceOf(i)` (its bytes; the last piece may be shorter). When a
/// piece cannot be given (pieceOf throws), `out` is wiped and the error passed on, so nothing
/// read before it in this call is handed out either.
template <class PieceOf>
void copyFromPieces(std::uint64_t offset, std::span<std::uint8_t> out, std::uint64_t pieceSize,
                    const PieceOf& pieceOf) {
    try {
        std::size_t done = 0;
        while (done < out.size()) {
            const std::uint64_t at = offset + done;
            const std::uint64_t index = at / pieceSize;
            const std::span<const std::uint8_t> piece = pieceOf(index);
            const auto within = static_cast<std::size_t>(at - index * pieceSize);
            const std::size_t count = std::min(piece.size() - within, out.size() - done);
            std::copy_n(piece.begin() + static_cast<std::ptrdiff_t>(within), count,
                        out.begin() + static_cast<std::ptrdiff_t>(done));
            done += count;
        }
    } catch (...) {
        OPENSSL_cleanse(out.data(), out.size());
        throw;
    }
}

}  // namespace quillvex
