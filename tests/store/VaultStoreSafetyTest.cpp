// What a vault must never do to stored files: lose them to an index that is missing or
// unreadable, to the orphan collection, or to a second writer on the same folder.

#include <gtest/gtest.h>

#include <functional>

#include "StoreTestSupport.h"
#include "store/VaultLayout.h"
#include "store/index/Uuid.h"
#include "support/TwoWriters.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::bytesOf;

/// A local backend whose reads of the index fail as a broken disk or a busy share would.
class FailingIndexReads : public LocalStorageBackend {
  public:
    using LocalStorageBackend::LocalStorageBackend;
    // Both ways of reading are overridden, so the failure shows whichever of them a store uses for
    // its index. Blobs still read normally.
    Bytes read(const std::string& path) override {
        failForIndex(path);
        return LocalStorageBackend::read(path);
    }
    std::optional<Bytes> readIfPresent(const std::string& path) override {
        failForIndex(path);
        return LocalStorageBackend::readIfPresent(path);
    }

  private:
    // The exact match spares every other name. Throwing, rather than returning nullopt, is the
    // point: an unreadable index must not look like an absent one.
    static void failForIndex(const std::string& path) {
        if (path == vaultlayout::kIndexName) throw StorageError("Cannot read: Input/output error");
    }
};

// The vault fixture is a base class, so its store, key and backend are used here as members. The
// store is already attached when a test body starts.
class VaultStoreSafetyTest : public ::testing::Test, protected test::VaultFixture {
  protected:
    /// Three files written and the store detached: the vault at rest.
    void writeThreeFiles() {
        for (const char* path : {"/a.txt", "/docs/b.txt", "/docs/c.txt"}) {
            store.writeFile(path, bytesOf(std::string("content of ") + path));
        }
        store.detach();
    }
    std::map<std::string, Bytes> blobFiles() const {
        std::map<std::string, Bytes> blobs;
        for (const auto& name : blobNames()) blobs[name] = blob(name);
        return blobs;
    }
    // The age is counted back from the modification time of the index file, not from the clock, so
    // that file must exist: 25h puts the item 25 hours before its last write.
    void ageItem(const fs::path& item, std::chrono::hours age) const {
        fs::last_write_time(item, fs::last_write_time(indexFile()) - age);
    }
};

TEST_F(VaultStoreSafetyTest, IndexSituationsNeverCostABlob) {
    struct Situation {
        const char* name;
        std::function<void(const fs::path& root)> arrange;
        std::function<std::shared_ptr<StorageBackend>(const fs::path& root)> backend;
        // kRefused means attach throws. kNotOpenable means attach succeeds but writes are refused.
        // kFresh means a new index is stored in a vault that holds nothing.
        enum { kRefused, kNotOpenable, kFresh } outcome;
        const char* message;  // part of the refusal's text
    };
    const auto local = [](const fs::path& root) {
        return std::make_shared<LocalStorageBackend>(root);
    };
    const std::vector<Situation> situations = {
        {"absent with blobs", [](const fs::path& root) { fs::remove(root / "metadata.json.enc"); },
         local, Situation::kRefused, "quillvex-cli check --repair"},
        {"absent and empty",
         [](const fs::path& root) {
             fs::remove(root / "metadata.json.enc");
             for (const auto& item : fs::directory_iterator(root / "data")) fs::remove(item);
         },
         local, Situation::kFresh, ""},
        {"read fails", [](const fs::path&) {},
         [](const fs::path& root) { return std::make_shared<FailingIndexReads>(root); },
         Situation::kRefused, "Input/output error"},
        {"damaged",
         [](const fs::path& root) {
             // One flipped bit in the middle leaves the length as it was, so no length check can
             // catch the damage; opening the seal has to.
             auto sealed = LocalStorageBackend(root).read("metadata.json.enc");
             sealed[sealed.size() / 2] ^= 0x40;
             LocalStorageBackend(root).write("metadata.json.enc", sealed);
         },
         local, Situation::kNotOpenable, ""},
    };
    for (const auto& situation : situations) {
        SCOPED_TRACE(situation.name);
        // Each situation damages a vault of its own, so none inherits the state of the one before.
        test::VaultFixture vault;
        for (const char* path : {"/a.txt", "/docs/b.txt"})
            vault.store.writeFile(path, bytesOf(path));
        vault.store.detach();
        situation.arrange(vault.root());
        // The first look comes after arrange, so blobs that the situation itself removed do not
        // count as lost.
        std::map<std::string, Bytes> blobsBefore;
        for (const auto& name : vault.blobNames()) blobsBefore[name] = vault.blob(name);
        // False for the two situations that remove the index; the empty bytes then stand in and
        // are not compared.
        const bool hadIndex = fs::exists(vault.indexFile());
        const Bytes indexBefore = hadIndex ? vault.rawFile(vault.indexFile()) : Bytes{};

        VaultStore store;
        try {
            store.attach(vault.key, situation.backend(vault.root()));
            // Reached only when attach returned, which a refused situation must not allow.
            EXPECT_NE(situation.outcome, Situation::kRefused) << "the vault opened";
            EXPECT_EQ(store.storedIndexNotOpenable(), situation.outcome == Situation::kNotOpenable);
            if (situation.outcome == Situation::kNotOpenable) {
                // The vault is attached, yet a write has to fail: storing an index now would
                // replace the damaged one and drop the names of its blobs.
                EXPECT_THROW(store.writeFile("/new", bytesOf("x")), StorageError);
            }
        } catch (const StorageError& error) {
            // EXPECT_THROW swallows the error it expects, so what arrives here is the refusal of
            // attach.
            EXPECT_EQ(situation.outcome, Situation::kRefused) << error.what();
            EXPECT_NE(std::string(error.what()).find(situation.message), std::string::npos)
                << error.what();
            EXPECT_FALSE(store.isAttached());
        }
        store.detach();

        std::map<std::string, Bytes> blobsAfter;
        for (const auto& name : vault.blobNames()) blobsAfter[name] = vault.blob(name);
        // The maps hold names and bytes, so a blob rewritten under its old name fails here as well
        // as a deleted one.
        EXPECT_EQ(blobsAfter, blobsBefore);
        if (hadIndex) {
            EXPECT_EQ(vault.rawFile(vault.indexFile()), indexBefore);
        } else {
            // Only the vault without blobs may gain an index. An empty one written beside existing
            // blobs would leave them all unreferenced.
            EXPECT_EQ(fs::exists(vault.indexFile()), situation.outcome == Situation::kFresh);
        }
    }
}

TEST_F(VaultStoreSafetyTest, RestoringAMissingIndexLaterRecoversEveryFile) {
    writeThreeFiles();
    // The index is renamed, not deleted, so the same bytes can return while the blobs stay in
    // place.
    fs::rename(indexFile(), root() / "moved-aside");
    EXPECT_THROW(attach(), IndexMissingError);
    fs::rename(root() / "moved-aside", indexFile());

    // The store that was just refused is used again, so a failed attach must leave it able to
    // attach.
    attach();
    for (const char* path : {"/a.txt", "/docs/b.txt", "/docs/c.txt"}) {
        EXPECT_EQ(store.readFile(path), bytesOf(std::string("content of ") + path)) << path;
    }
}

TEST_F(VaultStoreSafetyTest, AStoreThatCannotLockTheIndexFailsTheWriteInsteadOfRetrying) {
    // As a server that has gone away: every attempt to lock the index fails at once. The
    // write must hear of it after one attempt, not wait while the store retries for as long
    // as the server stays away (for ever, when the lock of the vault is what is storing).
    int attempts = 0;
    // Three attempts fail and a fourth would pass, so a store that retried would end with a count
    // of 4 instead of hanging the test.
    backend->beforeLock = [&] {
        if (++attempts <= 3) throw StorageError("Connection refused");
    };
    EXPECT_THROW(store.writeFile("/a.txt", bytesOf("a")), StorageError);
    EXPECT_EQ(attempts, 1);

    backend->beforeLock = nullptr;
    // With the lock working again the same store must write, and a second store reads the file to
    // show that it reached the disk.
    store.writeFile("/b.txt", bytesOf("b"));
    EXPECT_EQ(reopen()->readFile("/b.txt"), bytesOf("b"));
}

TEST_F(VaultStoreSafetyTest, OrphansGoOnlyWhenUnreferencedByTheStoredIndexAndOld) {
    writeThreeFiles();
    attach();
    store.awaitCollection();  // the blobs planted below are for the test's own collection
    // Another store on the vault entered a file after this one loaded its index.
    auto other = reopen();
    other->writeFile("/theirs.txt", bytesOf("theirs"));
    const std::string theirs = other->fileEntry("/theirs.txt")->uuid;
    other->detach();
    // At 48h the blob is old enough to go, and the index this store loaded does not name it. Only
    // a fresh look at the stored index can save it.
    ageItem(root() / "data" / theirs, 48h);
    // Plants a properly sealed blob under a valid name, written past the store so that no index
    // refers to it.
    const auto plant = [&](std::chrono::hours age) {
        const std::string uuid = Uuid::random(crypto);
        LocalStorageBackend(root()).write("data/" + uuid, crypto.seal(bytesOf("lost"), key));
        ageItem(root() / "data" / uuid, age);
        return uuid;
    };
    // The two ages lie on either side of the limit: 23h has to stay, 25h has to go.
    const std::string young = plant(23h);
    const std::string old = plant(25h);

    EXPECT_EQ(store.collectOrphans(), 1u);
    EXPECT_TRUE(blobNames().contains(young));
    EXPECT_FALSE(blobNames().contains(old));
    EXPECT_TRUE(blobNames().contains(theirs));
    // This write also takes in the entry the other store made, which is why the next read finds a
    // file this store did not know before.
    store.writeFile("/mine.txt", bytesOf("mine"));
    EXPECT_EQ(store.readFile("/theirs.txt"), bytesOf("theirs"));
}

TEST_F(VaultStoreSafetyTest, TwoStoresMergeTheirChangesInsteadOfOverwriting) {
    store.writeFile("/both.txt", bytesOf("original"));
    store.writeFile("/gone.txt", bytesOf("to delete"));
    // The second store starts from an index with both files; from here on each store changes the
    // vault without being told of the other.
    auto other = reopen();

    store.writeFile("/mine.txt", bytesOf("mine"));
    other->writeFile("/theirs.txt", bytesOf("theirs"));
    store.writeFile("/both.txt", bytesOf("my edit"));
    other->writeFile("/both.txt", bytesOf("their edit"));
    store.remove("/gone.txt");

    auto fresh = reopen();
    EXPECT_EQ(fresh->readFile("/mine.txt"), bytesOf("mine"));
    EXPECT_EQ(fresh->readFile("/theirs.txt"), bytesOf("theirs"));
    EXPECT_FALSE(fresh->isFile("/gone.txt"));
    // Which edit keeps the plain name is left open, so the contents are collected as a set from
    // the names that start with "/both".
    std::set<Bytes> both;
    for (const auto& child : fresh->listChildren("/")) {
        if (child.path.starts_with("/both")) both.insert(*fresh->readFile(child.path));
    }
    EXPECT_EQ(both, (std::set<Bytes>{bytesOf("my edit"), bytesOf("their edit")}));
    // Equality also shows that the blobs of the original text and of the deleted file are gone.
    EXPECT_EQ(blobNames(), referencedBlobs(fresh->indexSnapshot()));
}

// One of the two writers; its argument is the vault's folder.
const test::ScenarioRegistration kLocalWriterScenario(
    "local-writer", test::TwoWriters::writerScenario([](const test::ScenarioArgs& args) {
        // The first argument is the folder that the test below hands to run, which finds this
        // scenario by the same name, "local-writer".
        return std::make_shared<LocalStorageBackend>(fs::path(args.at(0)));
    }));

TEST_F(VaultStoreSafetyTest, TwoProcessesWritingAtOnceLoseNothing) {
    // The fixture's store lets go first and attaches again afterwards, so it loads what the two
    // processes left behind.
    store.detach();
    constexpr int kFilesEach = 15;
    test::TwoWriters::run("local-writer", key, {root().string()}, kFilesEach);
    attach();
    test::TwoWriters::expectEverythingOfBoth(store, kFilesEach);
}

}  // namespace
}  // namespace quillvex
