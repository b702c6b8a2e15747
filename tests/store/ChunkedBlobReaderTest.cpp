// Files of the chunked format read by range through the store: only the chunks a range
// touches are opened, and a chunk that does not open gives nothing of itself.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "StoreTestSupport.h"
#include "crypto/ChunkedBlobCipher.h"
#include "store/VaultStore.h"

namespace quillvex {
namespace {

constexpr std::uint64_t C = std::uint64_t{1} << ChunkedBlobCipher::kDefaultChunkShift;
constexpr std::uint64_t kSealedChunk = C + ChunkedBlobCipher::kTagLength;
constexpr std::uint64_t kHeader = ChunkedBlobCipher::kHeaderLength;

using test::patterned;

class ChunkedBlobReaderTest : public ::testing::Test, protected test::VaultFixture {
  protected:
    /// Opens `range` of `path` and reads it in pieces of `piece`; the bytes handed out go to
    /// `out` as they come, so a read that throws leaves there what it gave before.
    void readRange(const std::string& path, const ByteRange& range, std::size_t piece, Bytes& out) {
        out.clear();
        auto stream = store.openFile(path, FileStream::kChunk, range);
        ASSERT_TRUE(stream);
        Bytes buffer(piece);
        while (const auto count = stream->read(buffer)) {
            out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(count));
        }
    }
    std::string blobPath(const std::string& path) { return "data/" + store.fileEntry(path)->uuid; }
    Bytes sealedChunk(const Bytes& sealed, std::uint64_t index) {
        const auto from = sealed.begin() + static_cast<long>(kHeader + index * kSealedChunk);
        const auto to = sealed.begin() + static_cast<long>(std::min<std::uint64_t>(
                                             kHeader + (index + 1) * kSealedChunk, sealed.size()));
        return Bytes(from, to);
    }
};

TEST_F(ChunkedBlobReaderTest, RangesAtEveryChunkBoundary) {
    const Bytes content = patterned(3 * C + 100);
    store.writeFile("/film.bin", content);
    const std::uint64_t size = content.size();
    using Case = test::RangeCase;
    for (const Case& c :
         {Case{ByteRange::from(0, 0), 0, 1}, Case{ByteRange::from(0), 0, size},
          Case{ByteRange::from(C - 1, C - 1), C - 1, 1}, Case{ByteRange::from(C - 1, C), C - 1, 2},
          Case{ByteRange::from(C, 2 * C - 1), C, C},
          Case{ByteRange::from(C + 1, 3 * C + 1), C + 1, 2 * C + 1},
          Case{ByteRange::from(size - 1), size - 1, 1},
          Case{ByteRange::lastBytes(101), size - 101, 101},
          Case{ByteRange::from(2 * C - 5, size + 100), 2 * C - 5, size - 2 * C + 5}}) {
        for (const std::size_t piece : {std::size_t{1000}, std::size_t{FileStream::kChunk}}) {
            SCOPED_TRACE("from " + std::to_string(c.offset) + ", pieces of " +
                         std::to_string(piece));
            auto stream = store.openFile("/film.bin", FileStream::kChunk, c.range);
            ASSERT_TRUE(stream);
            EXPECT_EQ(stream->size(), size);
            EXPECT_EQ(stream->offset(), c.offset);
            EXPECT_EQ(stream->length(), c.length);
            Bytes read;
            readRange("/film.bin", c.range, piece, read);
            const auto from = content.begin() + static_cast<long>(c.offset);
            EXPECT_EQ(read, Bytes(from, from + static_cast<long>(c.length)));
        }
    }
    EXPECT_FALSE(
        store.openFile("/film.bin", FileStream::kChunk, ByteRange::from(size))->satisfiable());
    store.writeFile("/empty.bin", {});
    auto empty = store.openFile("/empty.bin");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
    Bytes buffer(10);
    EXPECT_EQ(empty->read(buffer), 0u);
}

// Changes an attacker with the storage could make to a file of four chunks (the last one
// short). A range whose chunks opened as they were sealed is read whole; any other fails
// before it hands out a byte of a chunk that did not open.
TEST_F(ChunkedBlobReaderTest, TamperingFailsTheChunksItTouchesAndReleasesNothingOfThem) {
    const Bytes content = patterned(3 * C + 100);
    using Change = std::function<Bytes(const Bytes&)>;
    const auto flip = [](std::uint64_t at) {
        return Change([at](const Bytes& sealed) {
            Bytes changed = sealed;
            changed[at] ^= 1;
            return changed;
        });
    };
    const auto chunks = [this](std::vector<std::uint64_t> order, std::size_t cut = 0) {
        return Change([this, order, cut](const Bytes& sealed) {
            Bytes changed(sealed.begin(), sealed.begin() + static_cast<long>(kHeader));
            for (const auto index : order) {
                const Bytes chunk = sealedChunk(sealed, index);
                changed.insert(changed.end(), chunk.begin(), chunk.end());
            }
            changed.resize(changed.size() - cut);
            return changed;
        });
    };
    const auto inChunk1 = ByteRange::from(C + 10, C + 20);
    const auto inChunk2 = ByteRange::from(2 * C + 10, 2 * C + 20);
    const auto across = ByteRange::from(C - 10, 2 * C + 10);  // chunks 0 to 2
    constexpr std::uint64_t kReadable = ~std::uint64_t{0};
    struct Case {
        const char* name;
        Change change;
        ByteRange range;
        std::uint64_t failingChunk;  // the first chunk of the range that does not open
    };
    const std::vector<Case> cases = {
        {"a flipped byte, read where it is", flip(kHeader + kSealedChunk + 5), inChunk1, 1},
        {"a flipped byte, read elsewhere", flip(kHeader + kSealedChunk + 5), inChunk2, kReadable},
        {"a flipped tag byte", flip(kHeader + 3 * kSealedChunk - 1), inChunk2, 2},
        {"a flipped byte in a range's later chunk", flip(kHeader + 2 * kSealedChunk + 5), across,
         2},
        {"a flipped header byte", flip(20), inChunk2, 0},
        {"two chunks swapped", chunks({0, 2, 1, 3}), inChunk1, 1},
        {"a chunk in another's place", chunks({0, 0, 2, 3}), inChunk1, 1},
        {"the last chunk dropped", chunks({0, 1, 2}), inChunk1, 0},
        {"a chunk appended", chunks({0, 1, 2, 3, 1}), inChunk1, 0},
        {"cut short inside the last chunk", chunks({0, 1, 2, 3}, 30), inChunk1, 0},
        {"cut short inside a tag", chunks({0, 1, 2, 3}, 100), inChunk1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.writeFile("/film.bin", content);
        const std::string path = blobPath("/film.bin");
        LocalStorageBackend(root()).write(path, c.change(blob(store.fileEntry("/film.bin")->uuid)));
        const auto span = *c.range.within(content.size());
        const auto from = content.begin() + static_cast<long>(span.offset);
        const Bytes expected(from, from + static_cast<long>(span.length));
        Bytes read;
        if (c.failingChunk == kReadable) {
            readRange("/film.bin", c.range, 1000, read);
            EXPECT_EQ(read, expected);
            continue;
        }
        EXPECT_THROW(readRange("/film.bin", c.range, 1000, read), AuthenticationError);
        // What came before the failing chunk is authentic; nothing of it or after it came.
        // (A damaged header, last chunk or length fails the open: nothing came.)
        EXPECT_LE(read.size(), std::max(c.failingChunk * C, span.offset) - span.offset);
        EXPECT_EQ(read, Bytes(expected.begin(), expected.begin() + static_cast<long>(read.size())));
    }
}

// A chunk changed after the open: its read fails, and gives nothing of it.
TEST_F(ChunkedBlobReaderTest, AChunkChangedAfterTheOpenFailsItsRead) {
    const Bytes content = patterned(4 * C);
    store.writeFile("/film.bin", content);
    auto stream = store.openFile("/film.bin", FileStream::kChunk, ByteRange::from(0));
    ASSERT_TRUE(stream);
    {
        // In place: the open stream reads the same file.
        std::fstream file(root() / "data" / store.fileEntry("/film.bin")->uuid,
                          std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(kHeader + 2 * kSealedChunk + 7));
        file.put('\x5a');
    }
    Bytes buffer(C / 2);
    std::uint64_t handedOut = 0;
    EXPECT_THROW(
        {
            while (const auto count = stream->read(buffer)) handedOut += count;
        },
        AuthenticationError);
    EXPECT_LE(handedOut, 2 * C);
}

// Files of both formats in one vault: read whole and by range, copied, through the journal
// by a second store, and after a lock, which stores the whole index.
TEST_F(ChunkedBlobReaderTest, OldAndNewFilesSideBySide) {
    const Bytes old = patterned(2 * C + 7);
    const Bytes fresh = patterned(3 * C + 1);
    writeSingleBox("/old.bin", old);
    store.writeFile("/new.bin", fresh);
    ASSERT_TRUE(store.copy("/old.bin", "/old copy.bin"));
    ASSERT_TRUE(store.copy("/new.bin", "/new copy.bin"));
    const auto check = [&](VaultStore& vault) {
        for (const auto& [path, content] :
             std::vector<std::pair<std::string, const Bytes*>>{{"/old.bin", &old},
                                                               {"/old copy.bin", &old},
                                                               {"/new.bin", &fresh},
                                                               {"/new copy.bin", &fresh}}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(vault.readFile(path), *content);
            auto stream = vault.openFile(path, FileStream::kChunk, ByteRange::from(C - 3, C + 3));
            ASSERT_TRUE(stream);
            Bytes buffer(7);
            ASSERT_EQ(stream->read(buffer), 7u);
            EXPECT_EQ(buffer, Bytes(content->begin() + static_cast<long>(C - 3),
                                    content->begin() + static_cast<long>(C + 4)));
        }
    };
    check(store);
    ASSERT_TRUE(std::filesystem::exists(journalFile()));
    check(*reopen());  // the files' entries come from the journal
    store.detach();
    ASSERT_FALSE(std::filesystem::exists(journalFile()));
    attach();
    check(store);
}

}  // namespace
}  // namespace quillvex
