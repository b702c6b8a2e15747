/*
 * Makes version-4 UUID text from random bytes and checks that a given text has the same
 * lower-case, dashed form.
 */
#include "store/index/Uuid.h"

#include <array>

#include "crypto/CryptoEngine.h"

namespace quillvex {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool isDashPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

std::string Uuid::random(const CryptoEngine& crypto) {
    Bytes bits = crypto.randomBytes(16);
    // The low four bits stay random: 0xAB becomes 0x4B, so the third group starts with 4.
    bits[6] = static_cast<std::uint8_t>((bits[6] & 0x0F) | 0x40);  // version 4
    bits[8] = static_cast<std::uint8_t>((bits[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        // Two digits per byte put the dashes where isDashPosition expects them: before byte 6
        // stand 12 digits and one dash, so the next dash lands at position 13.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHexDigits[bits[i] >> 4];
        text += kHexDigits[bits[i] & 0x0F];
    }
    return text;
}

bool Uuid::isCanonical(std::string_view text) {
    // Checked for every entry of an index being opened: a table, not a test per character.
    static constexpr auto kLowerHex = [] {
        std::array<bool, 256> table{};
        for (const char c : std::string_view(kHexDigits, 16)) {
            table[static_cast<unsigned char>(c)] = true;
        }
        return table;
    }();
    if (text.size() != 36) return false;
    bool valid = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A plain char may be negative, so it is made unsigned before it indexes the table.
        const auto c = static_cast<unsigned char>(text[i]);
        valid &= isDashPosition(i) ? c == '-' : kLowerHex[c];
    }
    return valid;
}

}  // namespace quillvex
