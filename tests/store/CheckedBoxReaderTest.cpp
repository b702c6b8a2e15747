// Files of earlier versions (one sealed box) opened again in the same unlock: the tag is not
// checked over the whole file again, but each block a range touches is checked against what
// the first check saw.

#include <gtest/gtest.h>

#include <fstream>

#include "StoreTestSupport.h"
#include "store/VaultStore.h"

namespace quillvex {
namespace {

constexpr std::uint64_t B = CheckedBoxes::kBlock;

class CheckedBoxReaderTest : public ::testing::Test, protected test::VaultFixture {
  protected:
    void SetUp() override {
        content = test::patterned(3 * B + 5);
        writeSingleBox("/old.bin", content);
    }
    /// Changes the ciphertext byte of plaintext offset `at` in place.
    void flip(std::uint64_t at) {
        std::fstream file(root() / "data" / store.fileEntry("/old.bin")->uuid,
                          std::ios::in | std::ios::out | std::ios::binary);
        const auto where = static_cast<std::streamoff>(CryptoEngine::kSealOverhead + at);
        file.seekg(where);
        const char old = static_cast<char>(file.get());
        file.seekp(where);
        file.put(static_cast<char>(old ^ 4));
    }
    /// Reads `range` of the file; the bytes handed out before a failure stay in `out`.
    void read(const ByteRange& range, Bytes& out) {
        out.clear();
        auto stream = store.openFile("/old.bin", FileStream::kChunk, range);
        ASSERT_TRUE(stream);
        Bytes buffer(100000);
        while (const auto count = stream->read(buffer))
            out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(count));
    }
    Bytes slice(std::uint64_t from, std::uint64_t length) const {
        return Bytes(content.begin() + static_cast<long>(from),
                     content.begin() + static_cast<long>(from + length));
    }

    Bytes content;
};

TEST_F(CheckedBoxReaderTest, ASecondRangeChecksOnlyTheBlocksItTouches) {
    Bytes out;
    read(ByteRange::from(10, 20), out);  // the first open checks the whole tag
    ASSERT_EQ(out, slice(10, 11));

    // A change in the last block: ranges elsewhere no longer read it, and are served.
    flip(3 * B + 2);
    struct Case {
        ByteRange range;
        std::uint64_t from;
        std::uint64_t length;
    };
    for (const Case& c :
         {Case{ByteRange::from(0, 0), 0, 1}, Case{ByteRange::from(B - 1, B), B - 1, 2},
          Case{ByteRange::from(B + 7, 3 * B - 1), B + 7, 2 * B - 7}}) {
        SCOPED_TRACE(c.from);
        read(c.range, out);
        EXPECT_EQ(out, slice(c.from, c.length));
    }
    // A range over the changed block fails, and hands out nothing of that block.
    EXPECT_THROW(read(ByteRange::from(3 * B), out), AuthenticationError);
    EXPECT_TRUE(out.empty());
    EXPECT_THROW(read(ByteRange::from(2 * B + 5), out), AuthenticationError);
    EXPECT_LE(out.size(), B - 5);
    EXPECT_EQ(out, slice(2 * B + 5, out.size()));
    EXPECT_THROW(store.readFile("/old.bin"), AuthenticationError);

    // What was checked is forgotten at the lock: the next unlock checks the whole tag again.
    store.detach();
    attach();
    EXPECT_THROW(read(ByteRange::from(0, 0), out), AuthenticationError);
}

TEST_F(CheckedBoxReaderTest, AChangeAfterTheCheckInTheRangesBlockFailsTheRange) {
    Bytes out;
    read(ByteRange::from(0), out);
    ASSERT_EQ(out, content);
    flip(B + 100);
    EXPECT_THROW(read(ByteRange::from(B + 200, B + 300), out), AuthenticationError);
    EXPECT_TRUE(out.empty());
    read(ByteRange::from(2 * B, 2 * B + 10), out);
    EXPECT_EQ(out, slice(2 * B, 11));
}

}  // namespace
}  // namespace quillvex
