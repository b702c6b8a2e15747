#pragma once

#include <cstdint>
#include <optional>

namespace quillvex {

/// A part of a file asked for before the file's length is known, as an HTTP range names one:
/// the bytes from a first position to a last one (or to the end), or the file's last bytes.
class ByteRange {
  public:
    /// A run of bytes of a file of known length.
    struct Span {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    /// Bytes `first` to `last` inclusive; no `last`, or one past the end, runs to the end.
    static ByteRange from(std::uint64_t first, std::optional<std::uint64_t> last = std::nullopt) {
        return ByteRange(first, last, false);
    }
    /// The last `count` bytes, or the whole file when it is shorter.
    static ByteRange lastBytes(std::uint64_t count) { return ByteRange(count, std::nullopt, true); }

    /// The bytes it names of a file of `size` bytes; none when it names none of them (it
    /// starts at or past the end, ends before it starts, or asks for the last 0 bytes).
    std::optional<Span> within(std::uint64_t size) const {
        if (suffix_) {
            if (value_ == 0 || size == 0) return std::nullopt;
            const auto length = value_ < size ? value_ : size;
            return Span{size - length, length};
        }
        if (value_ >= size || (last_ && *last_ < value_)) return std::nullopt;
        const auto end = last_ && *last_ < size - 1 ? *last_ + 1 : size;
        return Span{value_, end - value_};
    }

    bool operator==(const ByteRange&) const = default;

  private:
    ByteRange(std::uint64_t value, std::optional<std::uint64_t> last, bool suffix)
        : value_(value), last_(last), suffix_(suffix) {}

    std::uint64_t value_;  // the first position, or the suffix's length
    std::optional<std::uint64_t> last_;
    bool suffix_;
};

}  // namespace quillvex
