#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "StoreTestSupport.h"
#include "store/Uuid.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::bytesOf;
using test::filePaths;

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
    void reattach() {
        store.detach();
        attach();
    }

    std::set<std::string> unreferencedBlobs() const {
        std::set<std::string> names = blobNames();
        for (const auto& uuid : referencedBlobs(store.indexSnapshot())) names.erase(uuid);
        return names;
    }
};

TEST_F(VaultStoreOrphanTest, CrashLeftoverIsCollectedOnceAnIndexWithoutItIsStored) {
#ifdef _WIN32
    GTEST_SKIP() << "The crash is a forked writer that exits mid-store; Windows has no fork.";
#else
    store.writeFile("/kept", bytesOf("kept content"));
    store.detach();

    // A real crash between the blob write and the index store.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        backend->beforeWrite = [](const std::string& path, std::span<const std::uint8_t>) {
            if (path.starts_with("metadata.")) ::_exit(42);
        };
        try {
            attach();
            store.writeFile("/lost", bytesOf("never entered"));
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "no crash at the index store";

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
#endif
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

    EXPECT_EQ(store.collectOrphans(), 1u);
    for (const auto& c : cases) {
        EXPECT_EQ(!fs::exists(blobPath(c.name)), c.collected) << c.what;
    }
    EXPECT_EQ(store.readFile("/a"), bytesOf("a"));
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

}  // namespace
}  // namespace quillvex
