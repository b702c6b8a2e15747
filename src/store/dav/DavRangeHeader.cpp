/*
 * Turns the text of a Range header into a single ByteRange or nothing. parse() checks the unit and
 * picks the one non-empty list element, oneRange() splits that at its first dash, and number()
 * reads each side. A failure at any step gives nullopt, so callers cannot tell a malformed header
 * from an unsupported one.
 */
#include "store/dav/DavRangeHeader.h"

#include <boost/beast/core/string.hpp>
#include <cstdint>
#include <limits>

namespace quillvex {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One or more digits. A position past what 64 bits hold lies past the end of any file, so it
// saturates rather than failing: "bytes=99999999999999999999-" is a valid range that no file
// satisfies.
std::optional<std::uint64_t> number(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Compares before multiplying, so the product cannot wrap. At 1844674407370955161 a digit
        // 5 still fits and gives exactly kMax, while a 6 saturates; once at kMax the value stays
        // there, yet later characters are still checked.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

std::optional<ByteRange> oneRange(std::string_view text) {
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto firstText = text.substr(0, dash);
    const auto lastText = text.substr(dash + 1);
    // An empty left side is a suffix: "-500" means the last 500 bytes, "500-" everything from
    // offset 500, and "0-499" the first 500 bytes. A lone "-" fails in number().
    if (firstText.empty()) {
        const auto count = number(lastText);
        if (!count) return std::nullopt;
        return ByteRange::lastBytes(*count);
    }
    const auto first = number(firstText);
    if (!first) return std::nullopt;
    if (lastText.empty()) return ByteRange::from(*first);
    const auto last = number(lastText);
    if (!last || *last < *first) return std::nullopt;
    return ByteRange::from(*first, *last);
}

}  // namespace

std::optional<ByteRange> DavRangeHeader::parse(std::string_view value) {
    const auto equals = value.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const auto unit = trimmed(value.substr(0, equals));
    if (!boost::beast::iequals({unit.data(), unit.size()}, "bytes")) return std::nullopt;
    // A list may hold empty elements, which count for nothing.
    std::optional<std::string_view> only;
    auto rest = value.substr(equals + 1);
    while (true) {
        const auto comma = rest.find(',');
        const auto element = trimmed(rest.substr(0, comma));
        if (!element.empty()) {
            // A second real element ends the parse: "bytes=0-99,," is one range, "bytes=0-1,5-6"
            // is none.
            if (only) return std::nullopt;
            only = element;
        }
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    if (!only) return std::nullopt;
    return oneRange(*only);
}

}  // namespace quillvex
