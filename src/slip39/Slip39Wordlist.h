#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillvex {

/// The standard SLIP-0039 list of 1024 words, embedded in the program.
class Slip39Wordlist {
  public:
    static constexpr std::size_t kSize = 1024;

    /// The word of a 10-bit index (0..1023).
    static std::string_view word(std::uint16_t index);
    /// The index of an exact (lower-case) word, or nothing when it is not in the list.
    static std::optional<std::uint16_t> indexOf(std::string_view word);
};

}  // namespace quillvex
