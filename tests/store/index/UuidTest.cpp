/*
 * Checks generated UUIDs and the strict text check for their form. The generated ones go through
 * that same check, so the table of accepted and refused texts also settles what the first test
 * demands.
 */
#include <gtest/gtest.h>

#include <set>

#include "crypto/CryptoEngine.h"
#include "store/index/Uuid.h"

namespace quillvex {
namespace {

TEST(UuidTest, RandomUuidsAreDistinctCanonicalVersion4) {
    CryptoEngine crypto;
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string uuid = Uuid::random(crypto);
        ASSERT_TRUE(Uuid::isCanonical(uuid)) << uuid;
        // Index 14 starts the third group and holds the version. Index 19 starts the fourth, where
        // the variant bits 10 leave only 8, 9, a or b.
        EXPECT_EQ(uuid[14], '4') << uuid;
        EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(UuidTest, CanonicalFormOnly) {
    // Only lower-case hex digits with hyphens in their places pass.
    const std::pair<const char*, bool> cases[] = {
        {"123e4567-e89b-42d3-a456-426614174000", true},
        {"123E4567-E89B-42D3-A456-426614174000", false},
        {"123e4567e89b42d3a456426614174000", false},
        {"{123e4567-e89b-42d3-a456-426614174000}", false},
        {"123e4567-e89b-42d3-a456-42661417400", false},
        {"123e4567-e89b-42d3-a456-4266141740000", false},
        {"123e4567-e89b-42d3-a456_426614174000", false},
        {"../../../../../../../../../etc/passwd", false},
        {"123e4567-e89b-42d3-a456-42661417400g", false},
        {"", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Uuid::isCanonical(text), expected) << text;
}

}  // namespace
}  // namespace quillvex
