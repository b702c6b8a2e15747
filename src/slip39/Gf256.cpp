/*
 * Turns multiplication and division into adding and subtracting logarithms modulo 255, with tables
 * built at compile time. Zero has no logarithm, so it is handled before a lookup.
 */
#include "slip39/Gf256.h"

#include <array>
#include <stdexcept>

namespace quillvex {
namespace {

// exp has 255 entries because the generator's powers repeat after 255 steps. log[0] is only a
// filler and must not be used as a logarithm.
struct Tables {
    std::array<std::uint8_t, 255> exp{};
    std::array<std::uint8_t, 256> log{};
};

constexpr Tables makeTables() {
    Tables tables;
    unsigned poly = 1;
    for (int i = 0; i < 255; ++i) {
        tables.exp[i] = static_cast<std::uint8_t>(poly);
        tables.log[poly] = static_cast<std::uint8_t>(i);
        poly = (poly << 1) ^ poly;  // multiply by the generator x + 1
        // Brings the product back to eight bits: 0x80 becomes 0x180, then 0x9B.
        if (poly & 0x100) poly ^= 0x11B;
    }
    return tables;
}

constexpr Tables kTables = makeTables();

constexpr int reduce(int power) {
    // The remainder keeps the sign of power in C++, so -3 gives -3 here and 252 after the
    // correction.
    const int r = power % 255;
    return r < 0 ? r + 255 : r;
}

}  // namespace

std::uint8_t Gf256::multiply(std::uint8_t a, std::uint8_t b) {
    if (a == 0 || b == 0) return 0;
    return kTables.exp[reduce(kTables.log[a] + kTables.log[b])];
}

std::uint8_t Gf256::divide(std::uint8_t a, std::uint8_t b) {
    if (b == 0) throw std::domain_error("Division by zero in GF(256)");
    if (a == 0) return 0;
    return kTables.exp[reduce(kTables.log[a] - kTables.log[b])];
}

int Gf256::log(std::uint8_t value) {
    if (value == 0) throw std::domain_error("Logarithm of zero in GF(256)");
    return kTables.log[value];
}

std::uint8_t Gf256::exp(int power) {
    return kTables.exp[reduce(power)];
}

}  // namespace quillvex
