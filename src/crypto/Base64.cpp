/*
 * Converts bytes to base64 text and back, three bytes to four characters at a time. One alphabet
 * string serves both directions: the encoder indexes it by 6-bit value, and the decoder looks
 * characters up in a reverse table built from it at compile time. Malformed text leaves the
 * decoder through one throwing helper, and what it accepts is exactly the text the encoder would
 * write for those bytes.
 */
#include "crypto/Base64.h"

#include <array>
#include <stdexcept>

namespace quillvex::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> makeReverse() {
    std::array<int, 256> table{};
    // Zero is the value of 'A', so characters outside the alphabet need -1, which decode tests
    // for.
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kReverse = makeReverse();

[[noreturn]] void invalid(const char* why) {
    throw std::invalid_argument(std::string("Invalid base64 text: ") + why);
}

}  // namespace

std::string encode(std::span<const std::uint8_t> data) {
    std::string out;
    // A started group still takes four characters: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = data.size() - i;
    if (rest == 1) {
        const unsigned v = data[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

Bytes decode(std::string_view text) {
    if (text.size() % 4 != 0) invalid("length is not a multiple of 4");
    std::size_t padding = 0;
    // The length is a non-zero multiple of 4 here, so size() - 2 cannot wrap.
    if (!text.empty() && text.back() == '=') padding = (text[text.size() - 2] == '=') ? 2 : 1;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=') {
                // With one '=' at the end only k = 3 may be padding, with two k = 2 and 3; "A==="
                // fails at k = 1.
                if (!last || k < 4 - static_cast<int>(padding)) invalid("misplaced padding");
                v[k] = 0;
            } else {
                v[k] = kReverse[static_cast<unsigned char>(c)];
                if (v[k] < 0) invalid("character outside the alphabet");
            }
        }
        const unsigned word = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(word >> 16));
        if (!(last && padding == 2)) out.push_back(static_cast<std::uint8_t>(word >> 8));
        if (!(last && padding >= 1)) out.push_back(static_cast<std::uint8_t>(word));
        // Two characters carry 12 bits for one byte, so the low four must be zero: "QQ==" (16, 16)
        // gives 0x41, while "QR==" (16, 17) would give the same byte and is refused.
        if (last && padding == 2 && (v[1] & 0x0F)) invalid("non-zero padding bits");
        if (last && padding == 1 && (v[2] & 0x03)) invalid("non-zero padding bits");
    }
    return out;
}

}  // namespace quillvex::base64
