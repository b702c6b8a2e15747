// Writes whose content is sealed into the blob while it arrives, and files read in pieces
// after their whole blob was checked: the ways large files pass through the store.

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "StoreTestSupport.h"
#include "store/VaultStore.h"
#include "store/backend/StorageError.h"

namespace quillvex {
namespace {

using test::bytesOf;
using test::patterned;

constexpr std::size_t kChunk = 64;  // small, so the cases below cross piece boundaries

class VaultStorePendingWriteTest : public ::testing::Test, protected test::VaultFixture {
  protected:
    /// Writes `content` through a pending write, in pieces of `piece` bytes.
    void writeInPieces(const std::string& path, const Bytes& content, std::size_t piece) {
        auto pending = store.beginWrite();
        ASSERT_TRUE(pending);
        for (std::size_t at = 0; at < content.size(); at += piece) {
            pending->append(std::span(content).subspan(at, std::min(piece, content.size() - at)));
        }
        store.finishWrite(path, std::move(*pending));
    }

    /// Reads the whole stream with reads of `piece` bytes.
    static Bytes drain(FileStream& stream, std::size_t piece) {
        Bytes out;
        Bytes buffer(piece);
        while (const auto count = stream.read(buffer)) {
            out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(count));
        }
        return out;
    }

    void flipByte(const std::string& path, std::uint64_t offset) {
        std::fstream file(root() / "data" / store.fileEntry(path)->uuid,
                          std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(static_cast<std::streamoff>(offset));
        const char old = static_cast<char>(file.get());
        file.seekp(static_cast<std::streamoff>(offset));
        file.put(static_cast<char>(old ^ 0x20));
    }
};

TEST_F(VaultStorePendingWriteTest, PiecesAreStoredLikeOneWrite) {
    store.writeFile("/docs/report.txt", bytesOf("old"));
    const auto uuid = store.fileEntry("/docs/report.txt")->uuid;

    auto pending = store.beginWrite();
    ASSERT_TRUE(pending);
    pending->append(bytesOf("first piece, "));
    pending->append(bytesOf(""));
    pending->append(bytesOf("second piece"));
    store.finishWrite("/docs/report.txt", std::move(*pending));

    const Bytes expected = bytesOf("first piece, second piece");
    const auto entry = store.fileEntry("/docs/report.txt");
    EXPECT_NE(entry->uuid, uuid);  // a replaced file's content gets a blob of its own
    EXPECT_EQ(entry->size, expected.size());
    EXPECT_EQ(opened(entry->uuid), expected);
    EXPECT_EQ(reopen()->readFile("/docs/report.txt"), expected);

    auto fresh = store.beginWrite();
    fresh->append(bytesOf("new"));
    store.finishWrite("/a/b/new.txt", std::move(*fresh));
    EXPECT_TRUE(store.isDirectory("/a/b"));
    EXPECT_EQ(store.readFile("/a/b/new.txt"), bytesOf("new"));
    EXPECT_EQ(blobNames(), referencedBlobs(storedIndex()));
}

// Sizes around the piece boundaries, each way round: sealed in pieces and opened whole (as
// every earlier version of the program opens), and sealed whole and opened in pieces.
TEST_F(VaultStorePendingWriteTest, RoundTripsAroundPieceBoundaries) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 1, 5 * kChunk + 3}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Bytes content = patterned(size);

        writeInPieces("/streamed.bin", content, 7);
        const auto entry = store.fileEntry("/streamed.bin");
        EXPECT_EQ(entry->size, size);
        EXPECT_EQ(opened(entry->uuid), content);

        store.writeFile("/whole.bin", content);
        for (const std::size_t piece : {std::size_t{1}, kChunk - 1, 4 * kChunk}) {
            auto stream = store.openFile("/whole.bin", kChunk);
            ASSERT_TRUE(stream);
            EXPECT_EQ(stream->size(), size);
            EXPECT_EQ(drain(*stream, piece), content) << "reads of " << piece;
        }
    }
    EXPECT_FALSE(store.openFile("/missing"));
}

// A changed byte anywhere in a single box stops the open before any plaintext is handed out.
TEST_F(VaultStorePendingWriteTest, DamagedBlobReleasesNothing) {
    const Bytes content = patterned(20 * kChunk + 5);
    const std::uint64_t blobSize = CryptoEngine::kSealOverhead + content.size();
    for (const std::uint64_t offset :
         {std::uint64_t{0}, std::uint64_t{CryptoEngine::kNonceLength},
          std::uint64_t{CryptoEngine::kSealOverhead}, blobSize / 2, blobSize - 1}) {
        writeSingleBox("/f.bin", content);
        flipByte("/f.bin", offset);
        EXPECT_THROW(store.openFile("/f.bin", kChunk), AuthenticationError) << "byte " << offset;
    }
}

// A single box changed behind the store's back after the check: the second pass hands out
// what it decrypted before the end, but never the last piece, and ends in an error.
TEST_F(VaultStorePendingWriteTest, BlobChangedAfterTheCheckEndsTheReadInAnError) {
    const Bytes content = patterned(10 * kChunk);
    writeSingleBox("/f.bin", content);
    auto stream = store.openFile("/f.bin", kChunk);
    ASSERT_TRUE(stream);
    flipByte("/f.bin", CryptoEngine::kSealOverhead + 3 * kChunk);

    Bytes buffer(kChunk);
    std::uint64_t handedOut = 0;
    EXPECT_THROW(
        {
            while (const auto count = stream->read(buffer)) handedOut += count;
        },
        AuthenticationError);
    EXPECT_LT(handedOut, content.size());
}

// A run of bytes decrypts from its own block on: runs starting and ending around the AES
// blocks (16 bytes) and the pieces read (kChunk), read with pieces of several sizes.
TEST_F(VaultStorePendingWriteTest, RangesReadTheirBytesAcrossBlockAndPieceBoundaries) {
    const Bytes content = patterned(5 * kChunk + 3);
    writeSingleBox("/f.bin", content);
    const std::uint64_t size = content.size();
    using Case = test::RangeCase;
    for (const Case& c :
         {Case{ByteRange::from(0, 0), 0, 1}, Case{ByteRange::from(1, 1), 1, 1},
          Case{ByteRange::from(15, 16), 15, 2}, Case{ByteRange::from(17), 17, size - 17},
          Case{ByteRange::from(kChunk - 1, kChunk), kChunk - 1, 2},
          Case{ByteRange::from(kChunk + 1, 3 * kChunk + 5), kChunk + 1, 2 * kChunk + 5},
          Case{ByteRange::from(size - 1), size - 1, 1},
          Case{ByteRange::from(3, size + 100), 3, size - 3},
          Case{ByteRange::lastBytes(20), size - 20, 20},
          Case{ByteRange::lastBytes(size + 1), 0, size}}) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, 4 * kChunk}) {
            SCOPED_TRACE("from " + std::to_string(c.offset) + ", pieces of " +
                         std::to_string(piece));
            auto stream = store.openFile("/f.bin", kChunk, c.range);
            ASSERT_TRUE(stream);
            ASSERT_TRUE(stream->satisfiable());
            EXPECT_EQ(stream->size(), size);
            EXPECT_EQ(stream->offset(), c.offset);
            EXPECT_EQ(stream->length(), c.length);
            const auto from = content.begin() + static_cast<long>(c.offset);
            EXPECT_EQ(drain(*stream, piece), Bytes(from, from + static_cast<long>(c.length)));
        }
    }
    for (const ByteRange& none : {ByteRange::from(size), ByteRange::lastBytes(0)}) {
        auto stream = store.openFile("/f.bin", kChunk, none);
        ASSERT_TRUE(stream);
        EXPECT_FALSE(stream->satisfiable());
        EXPECT_EQ(stream->length(), 0u);
        Bytes buffer(kChunk);
        EXPECT_EQ(stream->read(buffer), 0u);
    }
    store.writeFile("/empty.bin", {});
    EXPECT_FALSE(store.openFile("/empty.bin", kChunk, ByteRange::from(0))->satisfiable());
}

// A range reads only its own bytes in the second pass, so only a change there matters: it
// ends the read in an error before the last piece; a change elsewhere leaves the range's
// bytes as the first pass checked them, and they are handed out whole.
TEST_F(VaultStorePendingWriteTest, RangeOfABlobChangedAfterTheCheck) {
    const Bytes content = patterned(10 * kChunk);
    const auto range = ByteRange::from(2 * kChunk + 5, 6 * kChunk);
    struct Case {
        std::uint64_t flipped;  // plaintext offset of the changed byte
        bool inRange;
    };
    for (const Case c :
         {Case{2 * kChunk + 5, true}, Case{4 * kChunk, true}, Case{6 * kChunk, true},
          Case{2 * kChunk + 4, false}, Case{6 * kChunk + 1, false}, Case{0, false}}) {
        SCOPED_TRACE("byte " + std::to_string(c.flipped));
        writeSingleBox("/f.bin", content);
        auto stream = store.openFile("/f.bin", kChunk, range);
        ASSERT_TRUE(stream);
        flipByte("/f.bin", CryptoEngine::kSealOverhead + c.flipped);
        Bytes buffer(kChunk);
        Bytes handedOut;
        const auto readAll = [&] {
            while (const auto count = stream->read(buffer)) {
                handedOut.insert(handedOut.end(), buffer.begin(),
                                 buffer.begin() + static_cast<long>(count));
            }
        };
        if (c.inRange) {
            EXPECT_THROW(readAll(), AuthenticationError);
            EXPECT_LT(handedOut.size(), stream->length());
        } else {
            readAll();
            const auto from = content.begin() + 2 * kChunk + 5;
            EXPECT_EQ(handedOut, Bytes(from, content.begin() + 6 * kChunk + 1));
        }
    }
}

TEST_F(VaultStorePendingWriteTest, LockEndsAReadUnderWay) {
    store.writeFile("/f.bin", patterned(4 * kChunk));
    auto stream = store.openFile("/f.bin", kChunk);
    ASSERT_TRUE(stream);
    Bytes buffer(kChunk);
    EXPECT_EQ(stream->read(buffer), kChunk);
    store.detach();
    EXPECT_THROW(stream->read(buffer), StorageError);
}

// An upload cut off part-way leaves the file as it was and no blob behind.
TEST_F(VaultStorePendingWriteTest, AbandonedWriteLeavesTheOldFileAndNoBlob) {
    store.writeFile("/kept.bin", bytesOf("old content"));
    const auto blobsBefore = blobNames();
    const auto indexBefore = storedIndexText();
    {
        auto pending = store.beginWrite();
        ASSERT_TRUE(pending);
        pending->append(patterned(10 * kChunk));
        EXPECT_EQ(blobNames().size(), blobsBefore.size() + 1);  // written as it arrives
    }
    EXPECT_EQ(blobNames(), blobsBefore);
    EXPECT_EQ(storedIndexText(), indexBefore);
    EXPECT_EQ(store.readFile("/kept.bin"), bytesOf("old content"));
}

TEST_F(VaultStorePendingWriteTest, WriteBegunBeforeALockIsRefusedAfterIt) {
    auto pending = store.beginWrite();
    ASSERT_TRUE(pending);
    pending->append(bytesOf("late"));
    store.detach();
    EXPECT_THROW(store.finishWrite("/late.txt", std::move(*pending)), StorageError);

    // Unlocked again (a new session of the same vault): the old write still does not land.
    attach();
    auto stale = store.beginWrite();
    store.detach();
    attach();
    stale->append(bytesOf("late"));
    EXPECT_THROW(store.finishWrite("/late.txt", std::move(*stale)), StorageError);
    EXPECT_FALSE(store.isFile("/late.txt"));
    pending.reset();
    stale.reset();
    EXPECT_TRUE(blobNames().empty());
}

TEST_F(VaultStorePendingWriteTest, NoVaultGivesNoPendingWrite) {
    store.detach();
    EXPECT_FALSE(store.beginWrite());
    EXPECT_FALSE(store.openFile("/any"));
}

}  // namespace
}  // namespace quillvex
