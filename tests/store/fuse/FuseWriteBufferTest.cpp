/*
 * Replays scripted writes and resizes on a FuseWriteBuffer and on a plain vector, then compares
 * sizes, the whole content and partial reads. The scripts come from a table in which the memory
 * limit is either well above the data or a single block. A separate test exceeds the limit and
 * finds the spill file through the process's open descriptors to search it for the text that was
 * written.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "crypto/CryptoEngine.h"
#include "store/fuse/FuseWriteBuffer.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

constexpr std::size_t kBlock = FuseWriteBuffer::kBlock;

struct Step {
    enum Kind { Write, Resize } kind;
    std::uint64_t offset;  // where to write, or the new size
    std::size_t length;    // bytes written
};

struct Case {
    const char* name;
    std::size_t memoryLimit;
    std::vector<Step> steps;
};

// The standard fixes the generator's output for a given seed, so a failing case fails the same way
// on every run.
std::vector<std::uint8_t> pattern(std::size_t length, unsigned seed) {
    std::vector<std::uint8_t> bytes(length);
    std::mt19937 random(seed);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Pieces are joined in the order they are handed out, so a missing, repeated or misplaced one
// changes the result.
std::vector<std::uint8_t> readAll(FuseWriteBuffer& buffer) {
    std::vector<std::uint8_t> out;
    buffer.forEachPiece([&out](std::span<const std::uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
    });
    return out;
}

class FuseWriteBufferTest : public ::testing::TestWithParam<Case> {};

// Every case is checked against a plain vector doing the same writes and cuts.
TEST_P(FuseWriteBufferTest, ReadsBackWhatAPlainFileWouldHold) {
    const CryptoEngine crypto;
    TempDir spill;
    FuseWriteBuffer buffer(crypto, spill.path(), GetParam().memoryLimit);
    std::vector<std::uint8_t> expected;
    unsigned seed = 1;
    for (const auto& step : GetParam().steps) {
        if (step.kind == Step::Write) {
            // A new seed for each write makes an overwrite differ from the bytes beneath it, so
            // stale data cannot pass for new.
            const auto bytes = pattern(step.length, seed++);
            buffer.write(step.offset, bytes);
            // A write inside the vector must not shrink it, while one past its end leaves a gap
            // that resize fills with zeros.
            if (expected.size() < step.offset + step.length)
                expected.resize(step.offset + step.length);
            std::copy(bytes.begin(), bytes.end(),
                      expected.begin() + static_cast<long>(step.offset));
        } else {
            buffer.resize(step.offset);
            expected.resize(step.offset);
        }
        ASSERT_EQ(buffer.size(), expected.size());
    }
    EXPECT_EQ(readAll(buffer), expected);
    // Reads that start inside a block and cross into the next, and past the end.
    for (const std::uint64_t offset :
         {std::uint64_t{0}, std::uint64_t{kBlock - 3}, std::uint64_t{expected.size() / 2}}) {
        // Read from kBlock - 3, this length takes 3 bytes of the first block, the whole second
        // block and 7 bytes of the third, if the file is that long.
        std::vector<std::uint8_t> out(kBlock + 10);
        const auto got = buffer.read(offset, out);
        // The offset is tested first because the unsigned subtraction would wrap for one past the
        // end.
        const auto want =
            offset >= expected.size() ? 0 : std::min(out.size(), expected.size() - offset);
        ASSERT_EQ(got, want);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(got),
                               expected.begin() + static_cast<long>(offset)));
    }
    std::vector<std::uint8_t> past(8);
    EXPECT_EQ(buffer.read(expected.size(), past), 0u);
}

// CutThenGrowShowsZeros cuts to 2 * kBlock + 10, grows to 4 * kBlock, cuts to half a block and
// writes 5 bytes at 2 * kBlock. It must end 2 * kBlock + 5 long, with zeros from kBlock / 2 up to
// that write instead of the bytes first stored there.
INSTANTIATE_TEST_SUITE_P(
    Cases, FuseWriteBufferTest,
    ::testing::Values(Case{"SequentialInMemory", 1 << 20, {{Step::Write, 0, 300000}}},
                      Case{"SequentialSpilled", kBlock, {{Step::Write, 0, 5 * kBlock + 17}}},
                      Case{"GapReadsAsZeros",
                           kBlock,
                           {{Step::Write, 7 * kBlock + 5, 100}, {Step::Write, 10, 10}}},
                      Case{"RewritesInsideSpilledBlocks",
                           kBlock,
                           {{Step::Write, 0, 4 * kBlock},
                            {Step::Write, 3 * kBlock - 50, 100},
                            {Step::Write, kBlock + 1, 2},
                            {Step::Write, 3 * kBlock + 9, 7}}},
                      Case{"CutThenGrowShowsZeros",
                           kBlock,
                           {{Step::Write, 0, 3 * kBlock + 100},
                            {Step::Resize, 2 * kBlock + 10, 0},
                            {Step::Resize, 4 * kBlock, 0},
                            {Step::Resize, kBlock / 2, 0},
                            {Step::Write, 2 * kBlock, 5}}},
                      Case{"ExtendWithoutWriting", kBlock, {{Step::Resize, 3 * kBlock + 1, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The spilled blocks are sealed: the plaintext is nowhere in the temporary file, and the file
// has no name in the folder.
TEST(FuseWriteBufferSpillTest, KeepsNoPlaintextOnDisk) {
    const CryptoEngine crypto;
    TempDir spill;
    FuseWriteBuffer buffer(crypto, spill.path(), kBlock);
    // The marker is 26 characters long and repeats without a break, so a run of 51 plaintext bytes
    // contains it whole wherever the run starts.
    const std::string marker = "QUILLVEX-PLAINTEXT-MARKER-";
    std::string text;
    while (text.size() < 6 * kBlock) text += marker;
    buffer.write(0, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ASSERT_TRUE(buffer.spilled());
    EXPECT_TRUE(std::filesystem::is_empty(spill.path()));

    bool sawSpillFile = false;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // On Linux the link of an open descriptor still shows the folder's path when the file has
        // no name there. Entries that cannot be resolved are skipped instead of throwing.
        const auto target = std::filesystem::read_symlink(fd.path(), error);
        if (error || target.string().find(spill.path().string()) != 0) continue;
        sawSpillFile = true;
        std::ifstream in(fd.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), {});
        // More than six blocks were written with room for one in memory. The size check also keeps
        // the marker search from passing on a nearly empty file.
        EXPECT_GE(content.size(), 5 * kBlock);
        EXPECT_EQ(content.find(marker), std::string::npos);
    }
    // Without this, a loop that matched no descriptor would pass having checked nothing.
    EXPECT_TRUE(sawSpillFile);
}

}  // namespace
}  // namespace quillvex
