// Writes whose content is sealed while it arrives (large uploads), and reads opened in the
// buffer the blob was read into.

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/StorageError.h"
#include "store/VaultStore.h"

namespace quillvex {
namespace {

using test::bytesOf;

class VaultStorePendingWriteTest : public ::testing::Test, protected test::VaultFixture {};

TEST_F(VaultStorePendingWriteTest, PiecesAreStoredLikeOneWrite) {
    store.writeFile("/docs/report.txt", bytesOf("old"));
    const auto uuid = store.fileEntry("/docs/report.txt")->uuid;

    auto pending = store.beginWrite(3);
    ASSERT_TRUE(pending);
    pending->append(bytesOf("first piece, "));
    pending->append(bytesOf(""));
    pending->append(bytesOf("second piece"));
    store.finishWrite("/docs/report.txt", std::move(*pending));

    const Bytes expected = bytesOf("first piece, second piece");
    const auto entry = store.fileEntry("/docs/report.txt");
    EXPECT_NE(entry->uuid, uuid);  // a replaced file's content gets a blob of its own
    EXPECT_EQ(entry->size, expected.size());
    EXPECT_EQ(crypto.open(blob(entry->uuid), key), expected);
    EXPECT_EQ(reopen()->readFile("/docs/report.txt"), expected);

    auto fresh = store.beginWrite(0);
    fresh->append(bytesOf("new"));
    store.finishWrite("/a/b/new.txt", std::move(*fresh));
    EXPECT_TRUE(store.isDirectory("/a/b"));
    EXPECT_EQ(store.readFile("/a/b/new.txt"), bytesOf("new"));
    EXPECT_EQ(blobNames(), referencedBlobs(storedIndex()));
}

TEST_F(VaultStorePendingWriteTest, WriteBegunBeforeALockIsRefusedAfterIt) {
    auto pending = store.beginWrite(4);
    ASSERT_TRUE(pending);
    pending->append(bytesOf("late"));
    store.detach();
    EXPECT_THROW(store.finishWrite("/late.txt", std::move(*pending)), StorageError);

    // Unlocked again (a new session of the same vault): the old write still does not land.
    attach();
    auto stale = store.beginWrite(4);
    store.detach();
    attach();
    stale->append(bytesOf("late"));
    EXPECT_THROW(store.finishWrite("/late.txt", std::move(*stale)), StorageError);
    EXPECT_FALSE(store.isFile("/late.txt"));
    EXPECT_TRUE(blobNames().empty());
}

TEST_F(VaultStorePendingWriteTest, NoVaultGivesNoPendingWrite) {
    store.detach();
    EXPECT_FALSE(store.beginWrite(10));
}

TEST_F(VaultStorePendingWriteTest, OpenedFileHoldsThePlaintextAfterNonceAndTag) {
    store.writeFile("/f.bin", bytesOf("plain content"));
    const auto opened = store.readOpenedFile("/f.bin");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->offset, CryptoEngine::kSealOverhead);
    EXPECT_EQ(Bytes(opened->content().begin(), opened->content().end()), bytesOf("plain content"));
    EXPECT_FALSE(store.readOpenedFile("/missing"));
}

}  // namespace
}  // namespace quillvex
