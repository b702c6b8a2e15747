/*
 * Treats the words as digits of a polynomial over GF(1024) and keeps its remainder in a 30-bit
 * state. checksum and verify both start from the customisation string and feed the words in order;
 * checksum finds the three words that bring the state to 1, which is what verify tests.
 */
#include "slip39/Rs1024.h"

#include <string_view>

#include "slip39/Slip39Constants.h"

namespace quillvex {
namespace {

constexpr std::array<std::uint32_t, 10> kGenerator = {
    0xE0E040,   0x1C1C080,  0x3838100,  0x7070200,  0xE0E0009,
    0x1C0C2412, 0x38086C24, 0x3090FC48, 0x21B1F890, 0x3F3F120,
};

class Polymod {
  public:
    void feed(std::uint32_t value) {
        // The state stays below 2^30 for words below 1024, so top is the 10-bit digit about to be
        // shifted out; each of its set bits brings in one generator entry.
        const std::uint32_t top = state_ >> 20;
        state_ = ((state_ & 0xFFFFF) << 10) ^ value;
        for (int i = 0; i < 10; ++i) {
            if ((top >> i) & 1) state_ ^= kGenerator[i];
        }
    }
    std::uint32_t state() const { return state_; }

  private:
    std::uint32_t state_ = 1;
};

Polymod start(bool extendable) {
    Polymod polymod;
    const std::string_view customization =
        extendable ? slip39::kCustomizationExtendable : slip39::kCustomization;
    for (const char c : customization) polymod.feed(static_cast<std::uint8_t>(c));
    return polymod;
}

}  // namespace

std::array<std::uint16_t, Rs1024::kChecksumWords> Rs1024::checksum(
    std::span<const std::uint16_t> words, bool extendable) {
    Polymod polymod = start(extendable);
    for (const auto word : words) polymod.feed(word);
    // Makes room for the checksum. The state is linear in the last three words, so replacing these
    // zeros with state ^ 1 leaves exactly 1.
    for (int i = 0; i < kChecksumWords; ++i) polymod.feed(0);
    const std::uint32_t value = polymod.state() ^ 1;
    std::array<std::uint16_t, kChecksumWords> result{};
    for (int i = 0; i < kChecksumWords; ++i) {
        // The highest ten bits come first: the shifts are 20, 10 and 0.
        result[i] = static_cast<std::uint16_t>((value >> (10 * (kChecksumWords - 1 - i))) & 1023);
    }
    return result;
}

bool Rs1024::verify(std::span<const std::uint16_t> words, bool extendable) {
    Polymod polymod = start(extendable);
    for (const auto word : words) polymod.feed(word);
    return polymod.state() == 1;
}

}  // namespace quillvex
