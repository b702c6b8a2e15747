#pragma once

#include <cstdint>
#include <span>

namespace quillvex {

/// Appends `bytes` to `text` as lower-case hexadecimal digits, two a byte. `text` is a
/// std::string or, for a secret, a SecretString, so no copy of the digits lives outside it.
template <class Text>
void appendHex(Text& text, std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    text.reserve(text.size() + 2 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
}

}  // namespace quillvex
