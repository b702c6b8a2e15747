#pragma once

#include <span>
#include <string>
#include <string_view>

#include "crypto/Bytes.h"

namespace quillvex::base64 {

/// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks).
std::string encode(std::span<const std::uint8_t> data);
inline std::string encode(std::string_view text) {
    return encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

/// Strict decoding: a length that is not a multiple of 4, a character outside the alphabet,
/// misplaced padding or non-zero padding bits throw std::invalid_argument.
Bytes decode(std::string_view text);

}  // namespace quillvex::base64
