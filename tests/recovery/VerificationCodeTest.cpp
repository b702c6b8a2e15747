/*
 * Pins down how draw() turns 32-bit random values into six-digit codes. Scripted byte sources make
 * the expected codes and the number of draws exact, while the test with the real CryptoEngine can
 * only check the shape of what comes out.
 */
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "crypto/CryptoEngine.h"
#include "recovery/VerificationCode.h"

namespace quillvex {
namespace {

// Most significant byte first: 5 becomes 0, 0, 0, 5. The expected codes hold only while draw()
// reads its bytes in this order.
Bytes bigEndian(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

/// Hands out the scripted 32-bit values in order and counts the draws.
struct ScriptedBytes {
    std::deque<std::uint32_t> values;
    int draws = 0;
    VerificationCode::RandomBytes source() {
        return [this](std::size_t count) {
            EXPECT_EQ(count, 4u);
            ++draws;
            // Undefined on an empty deque, so script at least as many values as will be drawn.
            const auto value = values.front();
            values.pop_front();
            return bigEndian(value);
        };
    }
};

// 4294800000 is the largest multiple of 900000 below 2^32: values from there up would favour
// the lowest codes, so they are drawn again.
constexpr std::uint32_t kFirstRejected = 4294800000u;

TEST(VerificationCodeTest, MapsTheWholeRangeWithoutBias) {
    struct Case {
        std::uint32_t value;
        const char* code;
    };
    // The code is 100000 plus the value modulo 900000: 899999 gives the top code, 900000 wraps
    // back to 100000, and 4294799999, the last accepted value, lands on 999999 again.
    const Case cases[] = {
        {0, "100000"},
        {899999, "999999"},
        {900000, "100000"},
        {123456, "223456"},
        {kFirstRejected - 1, "999999"},
    };
    for (const auto& c : cases) {
        ScriptedBytes script{{c.value}};
        EXPECT_EQ(VerificationCode(script.source()).draw(), c.code) << c.value;
    }
}

TEST(VerificationCodeTest, RedrawsValuesThatWouldBiasTheCode) {
    // Both ends of the rejected range come first, then 5, which is accepted and gives 100000 + 5.
    ScriptedBytes script{{kFirstRejected, 0xFFFFFFFFu, 5}};
    EXPECT_EQ(VerificationCode(script.source()).draw(), "100005");
    EXPECT_EQ(script.draws, 3);
}

TEST(VerificationCodeTest, DrawsSixDigitCodesFromTheSecureGenerator) {
    CryptoEngine crypto;
    VerificationCode code([&crypto](std::size_t count) { return crypto.randomBytes(count); });
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string drawn = code.draw();
        ASSERT_EQ(drawn.size(), 6u);
        ASSERT_NE(drawn.front(), '0');
        ASSERT_EQ(drawn.find_first_not_of("0123456789"), std::string::npos);
        seen.insert(drawn);
    }
    EXPECT_GT(seen.size(), 1u);
}

}  // namespace
}  // namespace quillvex
