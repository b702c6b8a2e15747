#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "StoreTestSupport.h"
#include "store/index/Uuid.h"
#include "support/ChildScenario.h"
#include "support/MemoryScan.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::bytesOf;
using test::filePaths;

/// Holds every thread that reaches it until it is opened, and tells when one has.
class Gate {
  public:
    void pass() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    bool waitUntilReached() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return reached_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

class VaultStoreOrphanTest : public ::testing::Test, protected test::VaultFixture {
  protected:
    fs::path blobPath(const std::string& name) const { return root() / "data" / name; }

    /// Puts a blob file straight into "data", as a crash or a failed delete leaves one.
    std::string plantBlob(std::string name = {}) {
        if (name.empty()) name = Uuid::random(crypto);
        LocalStorageBackend(root()).write("data/" + name, crypto.seal(bytesOf("lost"), key));
        return name;
    }

    /// Sets an item's time relative to the stored index's: file-system clocks are coarse
    /// (a few milliseconds), so items written in a row may carry the same time.
    void setAgeAgainstIndex(const fs::path& item, fs::file_time_type::duration offset) const {
        fs::last_write_time(item, fs::last_write_time(indexFile()) + offset);
    }

    /// Opens the vault again: an index this attach made fresh is never a ground to collect.
    /// Returns once the attach's own collection has ended, so that what a test plants next is
    /// judged by the test's collection alone.
    void reattach() {
        store.detach();
        attach();
        store.awaitCollection();
    }

    /// Stores "/a" and locks the vault with a blob beside it that nothing names, a day older
    /// than the index; the next listing of the blobs waits at `listing`. Returns the blob.
    std::string storeAndLockWithAnOrphan(Gate& listing) {
        store.writeFile("/a", bytesOf("a"));
        const std::string orphan = plantBlob();
        store.detach();
        setAgeAgainstIndex(blobPath(orphan), -25h);
        backend->beforeList = [&listing](const std::string& folder) {
            if (folder == "data") listing.pass();
        };
        return orphan;
    }

    /// Attaches while the attach's collection is held in its listing (of the vault that
    /// storeAndLockWithAnOrphan leaves); false when no collection listed the blobs.
    bool attachWhileTheCollectionIsHeld(Gate& listing) {
        storeAndLockWithAnOrphan(listing);
        auto attaching = std::async(std::launch::async, [&] { attach(); });
        const bool reached = listing.waitUntilReached();
        attaching.get();
        return reached;
    }

    std::set<std::string> unreferencedBlobs() const {
        std::set<std::string> names = blobNames();
        for (const auto& uuid : referencedBlobs(store.indexSnapshot())) names.erase(uuid);
        return names;
    }
};

// A writer that crashes between a blob and the index store. Arguments: the vault's folder,
// its key.
const test::ScenarioRegistration kCrashBeforeTheIndexScenario(
    "crash-before-the-index", [](const test::ScenarioArgs& args) {
        auto backend = std::make_shared<test::HookedBackend>(fs::path(args.at(0)));
        backend->beforeWrite = [](const std::string& path, std::span<const std::uint8_t>) {
            if (path.starts_with("metadata.")) test::crash();
        };
        VaultStore store;
        store.attach(test::keyFromText(args.at(1)), backend);
        store.writeFile("/lost", bytesOf("never entered"));
        return 1;
    });

TEST_F(VaultStoreOrphanTest, CrashLeftoverIsCollectedOnceAnIndexWithoutItIsStored) {
    store.writeFile("/kept", bytesOf("kept content"));
    store.detach();

    // A real crash between the blob write and the index store.
    const auto writer =
        test::startScenario("crash-before-the-index", {root().string(), test::keyText(key)});
    ASSERT_EQ(writer->wait(), test::kCrashed) << "no crash at the index store: " << writer->err();

    attach();
    const auto leftovers = unreferencedBlobs();
    ASSERT_EQ(leftovers.size(), 1u) << "the crash should leave exactly the new blob";
    const std::string orphan = *leftovers.begin();
    // Written after the stored index: it could belong to a write still under way elsewhere.
    EXPECT_TRUE(fs::exists(blobPath(orphan)));

    store.writeFile("/later", bytesOf("later content"));
    setAgeAgainstIndex(blobPath(orphan), -25h);
    store.detach();
    attach();
    store.awaitCollection();  // the attach collects beside the serving vault

    EXPECT_FALSE(fs::exists(blobPath(orphan)));
    EXPECT_EQ(blobNames(), referencedBlobs(store.indexSnapshot()));
    EXPECT_EQ(filePaths(store.indexSnapshot()), (std::vector<std::string>{"/kept", "/later"}));
    EXPECT_EQ(store.readFile("/kept"), bytesOf("kept content"));
    EXPECT_EQ(store.readFile("/later"), bytesOf("later content"));
}

TEST_F(VaultStoreOrphanTest, CollectsOnlyUnreferencedBlobsADayOlderThanTheIndex) {
    store.writeFile("/a", bytesOf("a"));
    reattach();
    const std::string referenced = store.fileEntry("/a")->uuid;
    const std::string uuid = Uuid::random(crypto);
    struct Case {
        const char* what;
        std::string name;
        fs::file_time_type::duration age;
        bool collected;
    };
    const std::vector<Case> cases = {
        {"referenced, older", referenced, -25h, false},
        {"unreferenced, older", Uuid::random(crypto), -25h, true},
        {"unreferenced, older by less than a day", Uuid::random(crypto), -23h, false},
        {"unreferenced, newer", Uuid::random(crypto), 1h, false},
        {"unreferenced, same time", Uuid::random(crypto), 0s, false},
        {"not a blob name", "notes.txt", -25h, false},
        {"a crashed upload's temporary, older", "." + Uuid::random(crypto) + ".tmp-a1b2c3", -25h,
         true},
        {"an upload's temporary, newer", "." + Uuid::random(crypto) + ".tmp-d4e5f6", -1h, false},
        {"upper-case uuid",
         [&] {
             std::string upper = uuid;
             for (auto& c : upper) c = static_cast<char>(std::toupper(c));
             return upper;
         }(),
         -25h, false},
    };
    for (const auto& c : cases) {
        if (c.name != referenced) plantBlob(c.name);
        setAgeAgainstIndex(blobPath(c.name), c.age);
    }

    EXPECT_EQ(store.collectOrphans(), 2u);
    for (const auto& c : cases) {
        EXPECT_EQ(!fs::exists(blobPath(c.name)), c.collected) << c.what;
    }
    EXPECT_EQ(store.readFile("/a"), bytesOf("a"));
}

// Another writer's upload into the same folder has a temporary file in "data" until it is
// renamed into place; an attach meanwhile must not cut that upload off.
TEST_F(VaultStoreOrphanTest, AnAttachLeavesTheTemporaryOfAnUploadUnderWayAlone) {
    store.writeFile("/a", bytesOf("a"));
    store.detach();
    const fs::path temporary = blobPath("." + Uuid::random(crypto) + ".tmp-a1b2c3");
    std::ofstream(temporary, std::ios::binary) << "the first half of an upload";
    attach();
    store.awaitCollection();
    EXPECT_TRUE(fs::exists(temporary));
}

TEST_F(VaultStoreOrphanTest, NothingIsCollectedWhileTheStoredIndexCannotBeOpened) {
    store.writeFile("/a", bytesOf("a"));
    const std::string orphan = plantBlob();
    setAgeAgainstIndex(blobPath(orphan), -25h);
    const std::string entered = store.fileEntry("/a")->uuid;
    store.detach();

    store.attach(crypto.randomKey(), backend);  // wrong key: nothing is referenced now
    ASSERT_TRUE(store.storedIndexNotOpenable());
    EXPECT_EQ(store.collectOrphans(), 0u);
    EXPECT_TRUE(fs::exists(blobPath(orphan)));
    EXPECT_TRUE(fs::exists(blobPath(entered)));
}

// A blob already written whose entry is not in the index yet belongs to a write under way;
// an index stored meanwhile by another write makes it look old and unreferenced.
TEST_F(VaultStoreOrphanTest, BlobOfAWriteUnderWayIsNotCollected) {
    store.writeFile("/existing", bytesOf("x"));
    reattach();
    std::mutex mutex;
    std::condition_variable changed;
    bool blobWritten = false;
    bool mayContinue = false;
    std::atomic<bool> armed = true;  // only the first write waits
    backend->afterWrite = [&](const std::string& path) {
        if (!path.starts_with("data/") || !armed.exchange(false)) return;
        setAgeAgainstIndex(root() / path, -25h);
        std::unique_lock lock(mutex);
        blobWritten = true;
        changed.notify_all();
        changed.wait(lock, [&] { return mayContinue; });
    };
    auto slowWrite =
        std::async(std::launch::async, [&] { store.writeFile("/slow", bytesOf("slow content")); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return blobWritten; }));
    }
    store.writeFile("/other", bytesOf("other content"));  // stores an index without /slow
    const std::string forgotten = plantBlob();
    setAgeAgainstIndex(blobPath(forgotten), -25h);

    const std::size_t collected = store.collectOrphans();
    {
        std::lock_guard lock(mutex);
        mayContinue = true;
    }
    changed.notify_all();
    slowWrite.get();

    EXPECT_EQ(collected, 1u);  // the planted one only
    EXPECT_FALSE(fs::exists(blobPath(forgotten)));
    EXPECT_EQ(store.readFile("/slow"), bytesOf("slow content"));
    EXPECT_EQ(reopen()->readFile("/slow"), bytesOf("slow content"));
}

// Listing a large vault's blobs takes longer than opening it: the vault is served (and takes
// writes) while the collection still waits on the storage, which then goes on in the background.
TEST_F(VaultStoreOrphanTest, TheVaultIsServedWhileTheCollectionWaitsOnTheStorage) {
    Gate listing;
    const std::string orphan = storeAndLockWithAnOrphan(listing);
    auto attaching = std::async(std::launch::async, [&] { attach(); });
    ASSERT_TRUE(listing.waitUntilReached()) << "no collection listed the blobs";
    const bool served = attaching.wait_for(10s) == std::future_status::ready;
    if (served) {
        store.writeFile("/b", bytesOf("b"));
        EXPECT_EQ(store.readFile("/a"), bytesOf("a"));
    }
    listing.open();
    attaching.get();
    EXPECT_TRUE(served) << "the attach waited for the orphan collection";

    store.awaitCollection();
    EXPECT_FALSE(fs::exists(blobPath(orphan)));
    EXPECT_EQ(blobNames(), referencedBlobs(store.indexSnapshot()));
    EXPECT_EQ(reopen()->readFile("/b"), bytesOf("b"));
}

// A lock (the shield's, say) must not wait for storage that a collection is waiting on, and a
// collection let go by a lock deletes nothing afterwards: the key and the index it would
// judge by are gone.
TEST_F(VaultStoreOrphanTest, ALockDuringACollectionIsPromptAndTheCollectionDeletesNothingAfter) {
    Gate listing;
    const std::string orphan = storeAndLockWithAnOrphan(listing);
    auto attaching = std::async(std::launch::async, [&] { attach(); });
    ASSERT_TRUE(listing.waitUntilReached()) << "no collection listed the blobs";
    auto locking = std::async(std::launch::async, [&] {
        attaching.wait();
        store.detach();
    });
    const bool prompt = locking.wait_for(10s) == std::future_status::ready;
    listing.open();
    locking.get();
    attaching.get();
    EXPECT_TRUE(prompt) << "the lock waited for the orphan collection";

    store.awaitCollection();
    EXPECT_TRUE(fs::exists(blobPath(orphan)));
    EXPECT_EQ(reopen()->readFile("/a"), bytesOf("a"));
}

// A collection let go by a lock may wait on slow storage for minutes, and it keeps the vault's
// session alive meanwhile; the lock wipes the key in it all the same, so that a core dump taken
// then shows no copy of the key.
TEST_F(VaultStoreOrphanTest, ALockWipesTheKeyWhileALetGoCollectionStillWaitsOnTheStorage) {
    Gate listing;
    ASSERT_TRUE(attachWhileTheCollectionIsHeld(listing)) << "no collection listed the blobs";

    const test::MaskedSecret masked(key.span());
    key.wipe();  // the test's own copy; the store's is what the scans look for
    const bool heldWhileOpen = test::processMemoryHolds(masked);
    store.detach();
    std::uintptr_t where = 0;
    const bool heldAfterLock = test::processMemoryHolds(masked, &where);
    masked.revealInto({key.data(), key.size()});
    listing.open();
    store.awaitCollection();

    EXPECT_TRUE(heldWhileOpen) << "the scan did not find the key of an open vault";
    EXPECT_FALSE(heldAfterLock) << "the key is still in memory after the lock, at 0x" << std::hex
                                << where;
}

// Nor may a file opened before the lock go on handing out plaintext after it while such a
// collection keeps the session alive: a lock ends every read under way at once.
TEST_F(VaultStoreOrphanTest, ALockEndsAReadUnderWayWhileALetGoCollectionStillHoldsTheSession) {
    Gate listing;
    ASSERT_TRUE(attachWhileTheCollectionIsHeld(listing)) << "no collection listed the blobs";

    constexpr std::size_t kPiece = 4096;
    store.writeFile("/read.bin", Bytes(4 * kPiece, 'r'));
    auto stream = store.openFile("/read.bin", kPiece);
    ASSERT_TRUE(stream);
    Bytes buffer(kPiece);
    EXPECT_EQ(stream->read(buffer), kPiece);
    store.detach();
    EXPECT_THROW(stream->read(buffer), StorageError) << "a read went on after the lock";
    listing.open();
    store.awaitCollection();
}

}  // namespace
}  // namespace quillvex
