#pragma once

#include <cstdint>

namespace quillvex {

/// Arithmetic in GF(2^8) with the Rijndael polynomial x^8 + x^4 + x^3 + x + 1, through
/// logarithm and exponent tables of the generator x + 1. Addition is XOR.
class Gf256 {
  public:
    static std::uint8_t multiply(std::uint8_t a, std::uint8_t b);
    /// a / b; b must not be zero.
    static std::uint8_t divide(std::uint8_t a, std::uint8_t b);
    /// Discrete logarithm of a non-zero element, 0..254.
    static int log(std::uint8_t value);
    /// The generator raised to `power` (any integer, reduced modulo 255).
    static std::uint8_t exp(int power);
};

}  // namespace quillvex
