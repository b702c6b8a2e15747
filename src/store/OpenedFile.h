#pragma once

#include <cstddef>
#include <span>

#include "vault/crypto/Bytes.h"

namespace quillvex {

/// A file's plaintext, decrypted in place inside the buffer its sealed blob was read into:
/// the content starts after the nonce and tag, so serving a large file needs one buffer of
/// its size instead of two.
struct OpenedFile {
    Bytes buffer;
    std::size_t offset = 0;

    std::span<const std::uint8_t> content() const {
        return std::span<const std::uint8_t>(buffer).subspan(offset);
    }
};

}  // namespace quillvex
