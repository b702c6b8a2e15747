/*
 * Checks how a Range header is parsed and then fitted to a file's size. Each table row goes
 * through two steps: parse, which gives nothing for a header to be ignored, and within, which
 * gives an offset and a length, or nothing when the range holds no byte of the file. A separate
 * test covers the empty file.
 */
#include <gtest/gtest.h>

#include <limits>

#include "store/dav/DavRangeHeader.h"

namespace quillvex {
namespace {

constexpr std::uint64_t kSize = 1000;
constexpr auto kNever = std::numeric_limits<std::uint64_t>::max();

enum class Outcome { Served, Unsatisfiable, Ignored };

struct RangeCase {
    // GoogleTest finds the PrintTo overload below through this type's namespace, so a failing row
    // is shown by its header.
    const char* header;
    Outcome outcome;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << '"' << c.header << '"';
}

class DavRangeHeaderTest : public ::testing::TestWithParam<RangeCase> {};

// What a header asks of a file of kSize bytes: a run of it, no byte of it (416), or nothing
// this server takes (the whole file with 200).
TEST_P(DavRangeHeaderTest, NamesARunOfTheFileOrNothing) {
    const auto& c = GetParam();
    const auto range = DavRangeHeader::parse(c.header);
    if (c.outcome == Outcome::Ignored) {
        EXPECT_FALSE(range);
        return;
    }
    // An unsatisfiable header must still parse and fail only against the size; otherwise it could
    // not be told from an ignored one.
    ASSERT_TRUE(range);
    const auto span = range->within(kSize);
    if (c.outcome == Outcome::Unsatisfiable) {
        EXPECT_FALSE(span);
        return;
    }
    ASSERT_TRUE(span);
    EXPECT_EQ(span->offset, c.offset);
    EXPECT_EQ(span->length, c.length);
}

// "bytes=10-" on 1000 bytes gives offset 10 and length 1000 - 10 = 990; "bytes=-1" counts from the
// end, so its offset is 999. The 23-digit number does not fit 64 bits and must not wrap: as a last
// byte it means the end of the file, as a first byte it lies past it.
INSTANTIATE_TEST_SUITE_P(
    Headers, DavRangeHeaderTest,
    ::testing::Values(
        RangeCase{"bytes=0-0", Outcome::Served, 0, 1},
        RangeCase{"bytes=0-999", Outcome::Served, 0, 1000},
        RangeCase{"bytes=10-", Outcome::Served, 10, 990},
        RangeCase{"bytes=999-", Outcome::Served, 999, 1},
        RangeCase{"bytes=500-5000", Outcome::Served, 500, 500},  // last past the end: to the end
        RangeCase{"bytes=-1", Outcome::Served, 999, 1},
        RangeCase{"bytes=-1000", Outcome::Served, 0, 1000},
        RangeCase{"bytes=-5000", Outcome::Served, 0, 1000},  // more than the file: all of it
        RangeCase{"bytes=0-99999999999999999999999", Outcome::Served, 0, 1000},
        RangeCase{"Bytes=1-2", Outcome::Served, 1, 2},     // the unit is case-insensitive
        RangeCase{"bytes= 1-2 ,", Outcome::Served, 1, 2},  // blanks and empty list elements
        RangeCase{"bytes=1000-", Outcome::Unsatisfiable},
        RangeCase{"bytes=1000-2000", Outcome::Unsatisfiable},
        RangeCase{"bytes=99999999999999999999999-", Outcome::Unsatisfiable},
        RangeCase{"bytes=-0", Outcome::Unsatisfiable}, RangeCase{"bytes=0-1,5-6", Outcome::Ignored},
        RangeCase{"bytes=5-4", Outcome::Ignored}, RangeCase{"bytes=", Outcome::Ignored},
        RangeCase{"bytes=-", Outcome::Ignored}, RangeCase{"bytes=a-b", Outcome::Ignored},
        RangeCase{"bytes=1-2x", Outcome::Ignored}, RangeCase{"bytes=+1-2", Outcome::Ignored},
        RangeCase{"items=0-1", Outcome::Ignored}, RangeCase{"0-1", Outcome::Ignored},
        RangeCase{"", Outcome::Ignored}));

TEST(ByteRangeTest, AnEmptyFileHasNoByteToServe) {
    // Cutting a suffix range down to size 0 leaves a length of 0, which must come back as no span,
    // not as an empty one.
    for (const auto& range : {ByteRange::from(0), ByteRange::from(0, 0), ByteRange::lastBytes(1),
                              ByteRange::lastBytes(kNever)}) {
        EXPECT_FALSE(range.within(0));
    }
}

}  // namespace
}  // namespace quillvex
