/*
 * Formats doubles with std::to_chars, which ignores the locale, in stack buffers copied into the
 * returned strings.
 */
#include "biometrics/DecimalText.h"

#include <array>
#include <charconv>

namespace quillvex {

std::string fixedDecimals(double value, int decimals) {
    // Fits the largest double: 309 digits before the point, a sign, the point and 89 decimals.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    return {buffer.data(), result.ptr};
}

std::string shortestDecimal(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return {buffer.data(), result.ptr};
}

}  // namespace quillvex
