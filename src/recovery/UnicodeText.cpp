/*
 * Trims and lower-cases UTF-8 text without losing bytes that are not valid UTF-8. The string
 * functions decode to code points, work on those and encode again; an invalid byte travels as a
 * reserved code point and comes out unchanged. The answers of questions recovery pass through
 * trim() and toLower(), so a change in what these return for an answer makes it derive another
 * key, which no longer opens a master key sealed earlier.
 */
#include "recovery/UnicodeText.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

namespace quillvex::unicode {
namespace {

// Describes code points from first to last, stride apart, that become lower case by adding delta.
// With first 0x100, stride 2 and delta 1, 0x102 becomes 0x103 while 0x101 stays as it is.
struct LowerCaseRun {
    char32_t first;
    char32_t last;
    std::uint32_t stride;
    std::int32_t delta;
};

constexpr LowerCaseRun kLowerCaseRuns[] = {
#include "recovery/UnicodeLowerCaseTable.inc"
};

constexpr char32_t kEscapeBase = 0xDC00;  // invalid byte b (always >= 0x80) -> U+DC00 + b
constexpr char32_t kDottedCapitalI = 0x0130;
constexpr char32_t kCombiningDotAbove = 0x0307;

/// Decodes one well-formed sequence at `pos`, or nothing when the bytes there are invalid.
std::optional<char32_t> decodeAt(std::string_view bytes, std::size_t pos, std::size_t& length) {
    // The lead byte gives the length, its payload bits and the smallest value that needs that
    // length. The bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9. The caller must pass a position
    // inside the text.
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is invalid, and this test keeps the loop from
    // reading past it.
    if (pos + length > bytes.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[pos + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, such as C0 80 for zero, and surrogates. Refusing surrogates keeps
    // the escape range free: no valid sequence decodes to a value that appendUtf8() would take for
    // an escaped byte.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return value;
}

void appendUtf8(SecretString& out, char32_t cp) {
    // This test must come before the length branches, which would otherwise encode the escape as
    // three bytes. Byte 0xFF is held as U+DCFF and comes back as 0xFF.
    if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
        out += static_cast<char>(cp - kEscapeBase);  // an escaped invalid byte goes back as is
    } else if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Shared by trim() and the mnemonic clean-up, so a code point added here changes both. It includes
// the no-break space and U+FEFF, which often come along with pasted text.
bool isWhiteSpace(char32_t cp) {
    switch (cp) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

char32_t toLower(char32_t cp) {
    // Runs are sorted and disjoint: find the last run starting at or before cp.
    const auto* end = std::end(kLowerCaseRuns);
    const auto* run =
        std::upper_bound(std::begin(kLowerCaseRuns), end, cp,
                         [](char32_t value, const LowerCaseRun& r) { return value < r.first; });
    // cp lies before the first run, so there is no earlier run to step back to.
    if (run == std::begin(kLowerCaseRuns)) return cp;
    --run;
    // cp may fall in the gap after the run or between two strides; either way it has no mapping
    // and is returned unchanged.
    if (cp > run->last || (cp - run->first) % run->stride != 0) return cp;
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + run->delta);
}

SecretString toLower(std::string_view utf8) {
    SecretU32String lowered;
    for (char32_t cp : decodeUtf8(utf8)) {
        // This letter becomes two code points, "i" and a combining dot, which the one-to-one table
        // lookup cannot express.
        if (cp == kDottedCapitalI) {
            lowered += U'i';
            lowered += kCombiningDotAbove;
        } else {
            lowered += toLower(cp);
        }
    }
    return encodeUtf8(lowered);
}

SecretString trim(std::string_view utf8) {
    const SecretU32String text = decodeUtf8(utf8);
    const std::u32string_view view(text);
    const auto first = std::find_if_not(view.begin(), view.end(), isWhiteSpace);
    // The backward search stops at first. For text of white space alone, first is already the end,
    // so the backward range is empty and the result is an empty string.
    const auto last =
        std::find_if_not(view.rbegin(), std::make_reverse_iterator(first), isWhiteSpace);
    return encodeUtf8(std::u32string_view(first, last.base()));
}

SecretU32String decodeUtf8(std::string_view utf8) {
    SecretU32String out;
    // Each code point uses up at least one byte, so this capacity is enough and the text is not
    // moved while it grows.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::size_t length = 1;
        if (auto cp = decodeAt(utf8, pos, length)) {
            out += *cp;
            pos += length;
        } else {
            // Only one byte is consumed after a failure, whatever length decodeAt() has set, so a
            // valid character right after a broken lead byte is still decoded.
            out += kEscapeBase + static_cast<unsigned char>(utf8[pos]);
            ++pos;
        }
    }
    return out;
}

SecretString encodeUtf8(std::u32string_view codePoints) {
    SecretString out;
    // A lower bound only: a code point takes one to four bytes, so text beyond ASCII can outgrow
    // it.
    out.reserve(codePoints.size());
    for (char32_t cp : codePoints) appendUtf8(out, cp);
    return out;
}

}  // namespace quillvex::unicode
