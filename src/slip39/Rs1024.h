#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quillvex {

/// The RS1024 checksum of SLIP-0039: a Reed-Solomon code over GF(1024) that guarantees to
/// detect any error in up to three words. The customisation string is "shamir", or
/// "shamir_extendable" for shares with the extendable flag set.
class Rs1024 {
  public:
    static constexpr int kChecksumWords = 3;

    /// The three checksum words to append to `words` (header and share value).
    static std::array<std::uint16_t, kChecksumWords> checksum(std::span<const std::uint16_t> words,
                                                              bool extendable);
    /// True when the whole mnemonic `words` (checksum included) verifies.
    static bool verify(std::span<const std::uint16_t> words, bool extendable);
};

}  // namespace quillvex
