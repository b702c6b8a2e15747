// A change whose store fails changes nothing: not the listings, not what reads return, not the
// stored index, and the next store that succeeds does not bring it back.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "StoreTestSupport.h"

namespace quillvex {
namespace {

using test::bytesOf;

/// Everything a user can see of a vault: each file with its content, and the directories.
struct Visible {
    std::map<std::string, Bytes> files;
    std::vector<std::string> directories;
    bool operator==(const Visible&) const = default;
};

Visible visibleIn(VaultStore& store) {
    Visible visible;
    const VaultIndex index = store.indexSnapshot();
    for (const auto& [path, entry] : index.files()) {
        visible.files[std::string(path)] = *store.readFile(path);
    }
    visible.directories = test::directoryPaths(index);
    std::sort(visible.directories.begin(), visible.directories.end());
    return visible;
}

Visible visibleAfterReopen(const test::VaultFixture& vault) {
    auto reopened = vault.reopen();
    return visibleIn(*reopened);
}

struct Change {
    const char* name;
    std::function<void(VaultStore&)> run;
    bool writesBlob = false;  // a blob written in place, whose folder the store flushes
};

const std::vector<Change>& changes() {
    static const std::vector<Change> all = {
        {"new file", [](VaultStore& s) { s.writeFile("/new/file.txt", bytesOf("new")); }, true},
        {"overwrite", [](VaultStore& s) { s.writeFile("/a.txt", bytesOf("changed")); }, true},
        {"copy a file over a file", [](VaultStore& s) { s.copy("/a.txt", "/b.txt", true); }},
        {"copy a directory over a directory",
         [](VaultStore& s) { s.copy("/dir", "/other", true); }},
        {"move a file over a file", [](VaultStore& s) { s.move("/a.txt", "/b.txt", true); }},
        {"move a directory over a file", [](VaultStore& s) { s.move("/dir", "/b.txt", true); }},
        {"delete a file", [](VaultStore& s) { s.remove("/a.txt"); }},
        {"delete a directory", [](VaultStore& s) { s.remove("/dir"); }},
        {"make a directory", [](VaultStore& s) { s.makeDirectory("/made"); }},
        {"make a directory over a directory", [](VaultStore& s) { s.makeDirectory("/dir", true); }},
    };
    return all;
}

/// Where the store of the change fails, once.
struct Failure {
    const char* name;
    std::function<void(test::HookedBackend&, std::shared_ptr<std::atomic<bool>>)> arm;
    bool full;        // reported as a full storage
    bool blobsKnown;  // nothing was written that could name a new blob: it goes at once
    bool onlyBlobWrites = false;
};

std::vector<Failure> failures() {
    const auto onIndexWrite = [](bool full) {
        return [full](test::HookedBackend& b, std::shared_ptr<std::atomic<bool>> armed) {
            b.beforeWrite = [=](const std::string& path, std::span<const std::uint8_t>) {
                if (!path.starts_with("metadata.") || !armed->exchange(false)) return;
                if (full) throw StorageFullError("No space left on device");
                throw StorageError("Permission denied");
            };
        };
    };
    return {
        {"the journal record is refused", onIndexWrite(false), false, false},
        {"the storage is full for the journal record", onIndexWrite(true), true, false},
        {"the new blobs cannot be flushed",
         [](test::HookedBackend& b, std::shared_ptr<std::atomic<bool>> armed) {
             b.beforeFlush = [=](const std::string&) {
                 if (armed->exchange(false)) throw StorageError("Input/output error");
             };
         },
         false, true, true},
        {"the index lock cannot be taken",
         [](test::HookedBackend& b, std::shared_ptr<std::atomic<bool>> armed) {
             b.beforeLock = [=] {
                 if (armed->exchange(false)) throw StorageError("Resource temporarily unavailable");
             };
         },
         false, true},
    };
}

void fillVault(VaultStore& store) {
    store.writeFile("/a.txt", bytesOf("a"));
    store.writeFile("/b.txt", bytesOf("b"));
    store.writeFile("/dir/x.txt", bytesOf("x"));
    store.writeFile("/dir/sub/y.txt", bytesOf("y"));
    store.writeFile("/other/z.txt", bytesOf("z"));
}

TEST(VaultStoreRollbackTest, AChangeWhoseStoreFailsChangesNothingNowOrLater) {
    for (const auto& failure : failures()) {
        for (const auto& change : changes()) {
            if (failure.onlyBlobWrites && !change.writesBlob) continue;
            SCOPED_TRACE(std::string(failure.name) + ", " + change.name);
            test::VaultFixture vault;
            fillVault(vault.store);
            const Visible before = visibleIn(vault.store);
            const auto blobsBefore = vault.blobNames();
            const std::string storedBefore = vault.storedIndexText();

            auto armed = std::make_shared<std::atomic<bool>>(true);
            failure.arm(*vault.backend, armed);
            try {
                change.run(vault.store);
                ADD_FAILURE() << "a change whose store failed reported success";
            } catch (const StorageFullError&) {
                EXPECT_TRUE(failure.full);
            } catch (const StorageError& e) {
                EXPECT_FALSE(failure.full) << e.what();
            }
            EXPECT_FALSE(armed->load());
            EXPECT_EQ(visibleIn(vault.store), before);
            EXPECT_EQ(vault.storedIndexText(), storedBefore);
            if (failure.blobsKnown) EXPECT_EQ(vault.blobNames(), blobsBefore);

            // The next store that succeeds carries its own change and nothing of the refused one.
            vault.store.writeFile("/later.txt", bytesOf("later"));
            Visible expected = before;
            expected.files["/later.txt"] = bytesOf("later");
            EXPECT_EQ(visibleIn(vault.store), expected);
            EXPECT_EQ(visibleAfterReopen(vault), expected);
            vault.store.detach();
            EXPECT_EQ(visibleAfterReopen(vault), expected);
            // A blob left behind is named by nothing; the old ones are all still there.
            const VaultIndex stored = vault.storedIndex();
            for (const auto& blob : blobsBefore) EXPECT_TRUE(vault.blobNames().contains(blob));
            for (const auto& uuid : vault.referencedBlobs(stored)) {
                EXPECT_TRUE(vault.blobNames().contains(uuid));
            }
        }
    }
}

// Changes that share a store that fails share its answer: the one that waited for it is
// undone and refused as well, never stored later.
TEST(VaultStoreRollbackTest, EveryChangeOfAFailedStoreIsRefusedAndUndone) {
    test::VaultFixture vault;
    fillVault(vault.store);
    const Visible before = visibleIn(vault.store);

    std::atomic<bool> failed{false};
    vault.backend->beforeWrite = [&](const std::string& path, std::span<const std::uint8_t>) {
        if (!path.starts_with("metadata.") || failed) return;
        // The second change is made while this store is under way, then the store fails.
        while (!vault.store.isDirectory("/second")) std::this_thread::yield();
        failed = true;
        throw StorageError("Input/output error");
    };
    std::atomic<bool> secondRefused{false};
    std::thread second([&] {
        while (!vault.store.isFile("/first.txt")) std::this_thread::yield();
        try {
            vault.store.makeDirectory("/second");
        } catch (const StorageError&) {
            secondRefused = true;
        }
    });
    EXPECT_THROW(vault.store.writeFile("/first.txt", bytesOf("first")), StorageError);
    second.join();
    EXPECT_TRUE(secondRefused);
    EXPECT_EQ(visibleIn(vault.store), before);

    vault.store.remove("/b.txt");
    Visible expected = before;
    expected.files.erase("/b.txt");
    EXPECT_EQ(visibleAfterReopen(vault), expected);
}

// An operation that finds nothing to change answers so without a store (which would cost a
// lock and a read of the index, and fail on a storage that is away).
TEST(VaultStoreRollbackTest, AnOperationThatChangesNothingStoresNothing) {
    test::VaultFixture vault;
    fillVault(vault.store);
    int locks = 0;
    vault.backend->beforeLock = [&] { ++locks; };
    EXPECT_FALSE(vault.store.remove("/missing"));
    EXPECT_EQ(locks, 0) << "remove";
    EXPECT_FALSE(vault.store.move("/missing", "/elsewhere"));
    EXPECT_EQ(locks, 0) << "move";
    EXPECT_FALSE(vault.store.copy("/missing", "/elsewhere"));
    EXPECT_FALSE(vault.store.makeDirectory("/dir"));
    EXPECT_EQ(locks, 0) << "mkdir";
    vault.store.ensureParents("/dir/sub/new.txt");
    EXPECT_EQ(locks, 0);
}

}  // namespace
}  // namespace quillvex
