#include "recovery/VerificationCode.h"

#include <limits>
#include <stdexcept>

namespace quillvex {
namespace {

constexpr std::uint32_t kSpan = VerificationCode::kHighest - VerificationCode::kLowest + 1;
// The largest multiple of kSpan that fits in 32 bits: values at or above it are redrawn.
constexpr std::uint64_t kAcceptBelow =
    (std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1) / kSpan * kSpan;

}  // namespace

VerificationCode::VerificationCode(RandomBytes randomBytes)
    : randomBytes_(std::move(randomBytes)) {}

std::string VerificationCode::draw() const {
    for (;;) {
        const Bytes bytes = randomBytes_(4);
        if (bytes.size() != 4) throw std::runtime_error("Random generator returned too few bytes");
        const std::uint32_t value = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                                    std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
        if (value < kAcceptBelow) return std::to_string(kLowest + value % kSpan);
    }
}

}  // namespace quillvex
