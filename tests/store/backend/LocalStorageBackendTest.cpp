/*
 * Exercises LocalStorageBackend on a real temporary folder, one new folder and backend per test.
 * Items go in through the backend, or straight onto the disk where a test needs a state the
 * backend would not produce, and the results are checked both through the backend's reads and by
 * listing the folder's names. The listings matter because a temporary file left behind by a write
 * shows up only there. Failures are expected as StorageError, in some tests with their exact text.
 * The tests that plant FIFOs and device links are built only outside Windows.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "store/StoreTestSupport.h"
#include "store/backend/LocalStorageBackend.h"
#include "store/backend/StorageError.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::VaultFixture;

// Puts a file on the disk without the backend, so no temporary file or rename is involved. The
// parent folder must exist already. The stream is a temporary object, so the file is closed when
// the statement ends.
void writePlain(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

class LocalStorageBackendTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Neither of these two levels exists when a test starts, so a test that prepares or writes
    // also shows that ancestors are created. The member order matters: root is built from dir, and
    // backend from root.
    fs::path root = dir.path() / "nested" / "vault";
    LocalStorageBackend backend{root};
};

TEST_F(LocalStorageBackendTest, PrepareCreatesDataWithAncestors) {
    backend.prepare();
    EXPECT_TRUE(fs::is_directory(root / "data"));
    backend.prepare();  // again: nothing to do, no error
    EXPECT_EQ(VaultFixture::namesIn(root), (std::set<std::string>{"data"}));
}

TEST_F(LocalStorageBackendTest, WriteReadReplaceRemove) {
    backend.write("data/x/y", bytesOf("first"));  // missing parents are created
    EXPECT_TRUE(backend.exists("data/x/y"));
    // Shorter than the first text (3 bytes over 5), so an overwrite that kept the old length would
    // read back as "2ndst".
    backend.write("data/x/y", bytesOf("2nd"));
    EXPECT_EQ(backend.read("data/x/y"), bytesOf("2nd"));
    backend.write("empty", {});
    EXPECT_TRUE(backend.exists("empty"));
    EXPECT_TRUE(backend.read("empty").empty());
    backend.remove("data/x/y");
    EXPECT_FALSE(backend.exists("data/x/y"));
    EXPECT_NO_THROW(backend.remove("data/x/y"));
    // The emptied folder stays, and neither write left a temporary file in it.
    EXPECT_EQ(VaultFixture::namesIn(root / "data" / "x"), std::set<std::string>{});
}

TEST_F(LocalStorageBackendTest, CopyDuplicatesBytesIntoNewFolders) {
    // The 17 extra bytes make the size 3145745, so a copy in chunks of a power of two above 1 ends
    // with a partial chunk.
    Bytes large(3 * 1024 * 1024 + 17);  // more than one copy chunk
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 31);
    backend.write("data/src", large);
    backend.copy("data/src", "other/dst");
    EXPECT_EQ(backend.read("other/dst"), large);
    EXPECT_EQ(backend.read("data/src"), large);
}

TEST_F(LocalStorageBackendTest, MissingItemsGiveTheirTexts) {
    backend.prepare();
    try {
        backend.read("data/gone");
        FAIL() << "read of a missing item succeeded";
    } catch (const StorageError& e) {
        EXPECT_STREQ(e.what(), "File not found: data/gone");
    }
    try {
        backend.copy("data/gone", "data/target");
        FAIL() << "copy of a missing item succeeded";
    } catch (const StorageError& e) {
        EXPECT_STREQ(e.what(), "Source file not found: data/gone");
    }
    // A failed copy must not leave an empty target behind.
    EXPECT_FALSE(backend.exists("data/target"));
}

// A blob's temporary file may be another writer's upload under way; the orphan collection
// judges those by their age.
TEST_F(LocalStorageBackendTest, PrepareDeletesOnlyLeftoversOfCrashedIndexStores) {
    fs::create_directories(root / "data");
    const std::vector<fs::path> leftovers = {root / ".metadata.json.enc.tmp-a1b2c3",
                                             root / ".metadata.journal.enc.tmp-d4e5f6"};
    // The second path has the same ending as a leftover and lies in the same folder, so matching
    // on ".tmp-" alone would delete it.
    const std::vector<fs::path> kept = {root / "vault.json", root / ".vault.json.tmp-a1b2c3",
                                        root / "data" / "0b5f1d2e", root / "data" / ".hidden",
                                        root / "data" / ".0b5f1d2e.tmp-zz9zz9"};
    for (const auto& path : leftovers) writePlain(path, "torn");
    for (const auto& path : kept) writePlain(path, "keep");
    backend.prepare();
    for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
}

TEST_F(LocalStorageBackendTest, FailedWriteKeepsOldContentAndLeavesNoTemporary) {
    backend.write("data/item", bytesOf("old"));
    fs::create_directories(root / "data" / "folder");
    writePlain(root / "data" / "folder" / "inside", "x");
    // Renaming a file over a non-empty folder fails after the temporary file was written.
    EXPECT_THROW(backend.write("data/folder", bytesOf("new")), StorageError);
    EXPECT_EQ(VaultFixture::namesIn(root / "data"), (std::set<std::string>{"folder", "item"}));
    EXPECT_EQ(backend.read("data/item"), bytesOf("old"));
}

TEST_F(LocalStorageBackendTest, CreateWritesANewItemAndNeverReplacesOne) {
    backend.create("data/fresh", bytesOf("fresh"));  // missing parents are created
    EXPECT_EQ(backend.read("data/fresh"), bytesOf("fresh"));
    EXPECT_NO_THROW(backend.flushFolder("data"));

    EXPECT_THROW(backend.create("data/fresh", bytesOf("other")), StorageError);
    EXPECT_EQ(backend.read("data/fresh"), bytesOf("fresh"));
    EXPECT_EQ(VaultFixture::namesIn(root / "data"), (std::set<std::string>{"fresh"}));
    EXPECT_THROW(backend.flushFolder("missing"), StorageError);
}

// Two writers on one folder, one of them naming it another way, as two programs may.
TEST_F(LocalStorageBackendTest, ASecondWriterWaitsForTheIndexLockTheFirstHolds) {
    backend.prepare();
    // The same folder under a different spelling: a lock keyed on the path's text would let both
    // writers in.
    LocalStorageBackend other{root / "."};
    auto first = backend.lockIndex();
    ASSERT_NE(first, nullptr);
    std::atomic<bool> taken{false};
    std::thread second([&] {
        const auto lock = other.lockIndex();
        taken = lock != nullptr;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(taken.load()) << "the second writer took the lock while the first held it";
    // Must come before the join: the second thread is waiting for this lock, and joining first
    // would hang the test.
    first.reset();
    second.join();
    EXPECT_TRUE(taken.load()) << "the second writer got no lock once the first released it";
}

#ifndef _WIN32
// Whoever can write to the vault folder could put these where the index or a blob belongs:
// each is refused at once, never waited on (a FIFO) or read without end (a device).
TEST_F(LocalStorageBackendTest, ItemsThatAreNoRegularFilesOrAnOversizedIndexAreRefusedAtOnce) {
    backend.prepare();
    struct Case {
        std::string item;
        std::function<void(const fs::path&)> plant;
    };
    const std::vector<Case> cases = {
        {"index", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"index", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
        {"index",
         [](const fs::path& at) {
             std::ofstream(at).close();
             // One byte over the limit, reached by growing an empty file instead of writing that
             // much content.
             fs::resize_file(at, StorageBackend::kMaxIndexBytes + 1);
         }},
        {"data/blob", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"data/blob", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto at = root / cases[i].item;
        // Removes the previous case's item, and for a symlink the link itself, not the device. In
        // the first round there is nothing to remove, which is no error.
        fs::remove(at);
        cases[i].plant(at);
        try {
            backend.readIfPresent(cases[i].item);
            // Returning at all is the failure, even with a result that means absent. Unlike FAIL,
            // this lets the remaining cases run.
            ADD_FAILURE() << "read";
        } catch (const StorageError& error) {
            EXPECT_NE(std::string(error.what())
                          .find("Cannot read " + cases[i].item + ": it is not a regular file"),
                      std::string::npos)
                << error.what();
        }
    }
    // The last case left a symlink here, and mkfifo fails on a name that exists.
    fs::remove(root / "data/blob");
    ASSERT_EQ(::mkfifo((root / "data/blob").c_str(), 0600), 0);
    EXPECT_THROW(backend.openIfPresent("data/blob"), StorageError);
}
#endif

TEST_F(LocalStorageBackendTest, QuotaLocationIsTheVaultFolder) {
    // Holds before prepare too: the folder does not exist yet at this point.
    EXPECT_EQ(backend.diskSpaceLocation(), root);
}

}  // namespace
}  // namespace quillvex
