#include "shield/SlidingWindowFeatures.h"

#include <charconv>

namespace quillvex {
namespace {

// to_chars, not printf: a locale set by the host application must not turn the decimal
// point into a comma.
std::string twoDecimals(double value) {
    char buffer[512];  // room for the largest double in fixed notation
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string SlidingWindowFeatures::toString() const {
    return "SlidingWindowFeatures(writeRate: " + twoDecimals(writeRate) +
           ", deleteRate: " + twoDecimals(deleteRate) + ", renameRate: " + twoDecimals(renameRate) +
           ", extensionEntropy: " + twoDecimals(extensionEntropy) +
           ", sizeDifference: " + twoDecimals(sizeDifference) + ")";
}

}  // namespace quillvex
