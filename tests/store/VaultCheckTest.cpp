/*
 * Exercises checking and repairing a vault against a real temporary folder, with faults made by
 * editing files under its data folder or by making the backend throw. The tests follow one path:
 * write files through a store, detach it, spoil something on disk, run a check or repair, then
 * compare the report with what the folder holds or a store attached again can read. Blob names are
 * random, so a test that targets a file's blob takes its name from the stored index while that
 * index is still there. The last test adds a second store on the same folder, which keeps writing
 * after a repair has failed midway.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "StoreTestSupport.h"
#include "store/VaultCheck.h"
#include "store/index/Uuid.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::bytesOf;

// The inherited fixture attaches its store on construction, before SetUp runs. SetUp fills the
// vault and detaches, so each test starts with no store attached and must call attach() before
// using the store again.
class VaultCheckTest : public ::testing::Test, protected test::VaultFixture {
  protected:
    void SetUp() override {
        for (const auto& [path, text] : files) store.writeFile(path, bytesOf(text));
        store.detach();
    }
    // Each call builds a new checker from the key held at that moment, so a test that replaces the
    // key gets a checker for the new one.
    VaultCheck checker() { return VaultCheck(*backend, key); }

    const std::map<std::string, std::string> files = {
        {"/a.txt", "alpha"}, {"/docs/b.txt", "beta"}, {"/docs/deep/c.bin", std::string(5000, 'c')}};
};

TEST_F(VaultCheckTest, AHealthyVaultChecksHealthy) {
    const auto report = checker().check();
    EXPECT_TRUE(report.healthy());
    EXPECT_EQ(report.files, files.size());
}

// The check tells how far it has come while it reads, and stops when told to, within the file
// it is reading, changing nothing.
TEST_F(VaultCheckTest, ProgressIsToldAsFilesAreReadAndAStopEndsTheCheck) {
    VaultCheck reporting = checker();
    std::vector<std::pair<std::size_t, std::uint64_t>> seen;
    // The callback's result decides whether the check goes on: true continues, false ends it with
    // CheckInterrupted.
    reporting.setProgress([&](std::size_t done, std::size_t total, std::uint64_t bytes) {
        EXPECT_EQ(total, files.size());
        seen.emplace_back(done, bytes);
        return true;
    });
    EXPECT_TRUE(reporting.check().healthy());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, files.size());
    // The plaintexts alone come to 5009 bytes, a lower bound that holds because sealing never
    // makes a file shorter.
    EXPECT_GE(seen.back().second, 5000u + 5u + 4u) << "every sealed byte read is counted";
    // Pairs compare by the file count first and by bytes second, so the count may never fall, nor
    // may the bytes while the count stays the same.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

    const auto itemsBefore = blobNames();
    // Each limit lies below the 5009 bytes or more of a full check, so the callback is sure to
    // return false at some point. With 0, that is the first report of any bytes at all; with 5000,
    // the check has to get further.
    for (const std::uint64_t stopAfter : {0ull, 1ull, 5000ull}) {
        SCOPED_TRACE(stopAfter);
        VaultCheck stopped = checker();
        stopped.setProgress([&](std::size_t, std::size_t, std::uint64_t bytes) {
            return bytes <= stopAfter;
        });
        EXPECT_THROW(stopped.check(), CheckInterrupted);
    }
    EXPECT_EQ(blobNames(), itemsBefore);
}

TEST_F(VaultCheckTest, CheckListsEveryProblemAndChangesNothing) {
    const VaultIndex index = storedIndex();
    fs::remove(root() / "data" / index.findFile("/a.txt")->uuid);
    Bytes damaged = blob(index.findFile("/docs/b.txt")->uuid);
    // One flipped bit is enough, since a sealed blob is authenticated as a whole and no longer
    // opens.
    damaged.back() ^= 1;
    LocalStorageBackend(root()).write("data/" + index.findFile("/docs/b.txt")->uuid, damaged);
    const std::string stray = Uuid::random(crypto);
    // Sealed under the vault's own key and named like a real blob, so the only thing wrong with it
    // is that no entry refers to it.
    LocalStorageBackend(root()).write("data/" + stray, crypto.seal(bytesOf("stray"), key));
    std::ofstream(root() / "data" / ".x.tmp-123456").put('x');
    // Taken after the damage is done, so the comparison at the end covers the check alone.
    const auto itemsBefore = blobNames();

    const auto report = checker().check();

    EXPECT_FALSE(report.healthy());
    EXPECT_EQ(report.missingBlobs, std::vector<std::string>{"/a.txt"});
    EXPECT_EQ(report.damagedBlobs, std::vector<std::string>{"/docs/b.txt"});
    EXPECT_EQ(report.unreferencedBlobs, std::vector<std::string>{stray});
    EXPECT_EQ(report.leftovers, std::vector<std::string>{"data/.x.tmp-123456"});
    EXPECT_EQ(blobNames(), itemsBefore);
}

TEST_F(VaultCheckTest, RepairOfADeletedIndexBringsEveryFileBackUnderRecovered) {
    // A blob sealed under another key is not this vault's: left alone, never adopted.
    const std::string foreign = Uuid::random(crypto);
    LocalStorageBackend(root()).write("data/" + foreign,
                                      crypto.seal(bytesOf("other"), crypto.randomKey()));
    fs::remove(indexFile());
    EXPECT_EQ(checker().check().index, VaultCheckReport::Index::kAbsent);

    const auto repaired = checker().repair();

    EXPECT_TRUE(repaired.indexRebuilt);
    EXPECT_EQ(repaired.adopted.size(), files.size());
    EXPECT_EQ(repaired.notAdopted, std::vector<std::string>{foreign});
    EXPECT_TRUE(blobNames().contains(foreign));
    attach();
    // The original paths went with the index, so files can be matched by content only; a multiset
    // also notices one recovered twice.
    std::multiset<std::string> recovered;
    for (const auto& child : store.listChildren(VaultCheck::kRecoveredFolder)) {
        // The prefix is 22 characters and a UUID in text form is 36, so a path has 58. Only the
        // length is compared, which lets the date vary from day to day.
        EXPECT_EQ(child.path.size(), std::string("/Recovered/2024-01-01 ").size() + 36)
            << child.path;
        recovered.insert(toString(*store.readFile(child.path)));
    }
    std::multiset<std::string> expected;
    for (const auto& [path, text] : files) expected.insert(text);
    EXPECT_EQ(recovered, expected);
    const auto after = checker().check();
    EXPECT_EQ(after.index, VaultCheckReport::Index::kOpened);
    EXPECT_EQ(after.unreferencedBlobs, std::vector<std::string>{foreign});
}

// Files of earlier versions (one sealed box) beside chunked ones: the check opens both and
// finds damage in both; the repair, with no index to say which is which, adopts both with
// their plaintext sizes, and neither format of another vault.
TEST_F(VaultCheckTest, CheckAndRepairTakeBothFormats) {
    attach();
    const Bytes old(70000, 'o');
    // Swaps the blob beneath an existing entry, so the index looks the same as for a chunked file.
    writeSingleBox("/old.bin", old);
    store.writeFile("/empty.bin", {});
    store.detach();
    ASSERT_TRUE(checker().check().healthy());
    const VaultIndex index = storedIndex();

    for (const auto* path : {"/old.bin", "/docs/deep/c.bin", "/empty.bin"}) {
        SCOPED_TRACE(path);
        const std::string uuid = index.findFile(path)->uuid;
        const Bytes intact = blob(uuid);
        Bytes damaged = intact;
        damaged.back() ^= 1;  // the last chunk's tag; the empty file's only chunk
        LocalStorageBackend(root()).write("data/" + uuid, damaged);
        EXPECT_EQ(checker().check().damagedBlobs, std::vector<std::string>{path});
        // Put back before the next round, or the next check would report two damaged paths instead
        // of one.
        LocalStorageBackend(root()).write("data/" + uuid, intact);
    }

    const std::string foreign = Uuid::random(crypto);
    LocalStorageBackend(root()).write("data/" + foreign,
                                      sealChunkedBlob(crypto.randomKey(), bytesOf("other")));
    fs::remove(indexFile());
    const auto repaired = checker().repair();
    EXPECT_EQ(repaired.adopted.size(), files.size() + 2);
    EXPECT_EQ(repaired.notAdopted, std::vector<std::string>{foreign});
    attach();
    // Pairs the size noted in the rebuilt index with the content read, so a sealed length recorded
    // as the size would show even when the bytes are right.
    std::multiset<std::pair<std::uint64_t, std::string>> recovered;
    for (const auto& child : store.listChildren(VaultCheck::kRecoveredFolder)) {
        recovered.emplace(store.fileEntry(child.path)->size, toString(*store.readFile(child.path)));
    }
    std::multiset<std::pair<std::uint64_t, std::string>> expected{{old.size(), toString(old)},
                                                                  {0, ""}};
    for (const auto& [path, text] : files) expected.emplace(text.size(), text);
    EXPECT_EQ(recovered, expected);
}

TEST_F(VaultCheckTest, RepairLeavesAnIndexItCannotOpenAndFreshLeftoversAlone) {
    const fs::path stale = root() / ".metadata.json.enc.tmp-000001";
    const fs::path fresh = root() / "data" / ".x.tmp-000002";
    std::ofstream(stale).put('x');
    std::ofstream(fresh).put('x');
    // Dated two days before the index file, while the other leftover keeps the time of its
    // creation; age is what should separate them.
    fs::last_write_time(stale, fs::last_write_time(indexFile()) - 48h);

    const auto repaired = checker().repair();
    EXPECT_EQ(repaired.removedLeftovers, std::vector<std::string>{stale.filename().string()});
    EXPECT_TRUE(fs::exists(fresh));

    const Bytes index = rawFile(indexFile());
    // From here on the index is intact but cannot be opened, which a repair must not treat like an
    // absent one.
    key = crypto.randomKey();
    EXPECT_THROW(checker().repair(), StorageError);
    EXPECT_EQ(rawFile(indexFile()), index);
}

// A repair replaces the index of a vault that another device may have open, appending to its
// journal: like any store of the whole index, it must not leave that journal open to records
// that readers of the repaired index skip.
TEST(VaultCheckRepairTest, ARepairCutShortLosesNoWriteOfADeviceThatHasTheVaultOpen) {
    struct Case {
        const char* name;
        std::function<void(test::HookedBackend&)> arm;
        // The repair throws in both cases; this tells whether its index had reached the disk by
        // then, and so whether the stray blob shows up as recovered.
        bool repaired;  // whether the repaired index was stored
    };
    const auto failing = [](const char* failingPath) {
        // The trailing pack lets one lambda serve both the remove hook, which gets a path, and the
        // write hook, which also gets the bytes. Only an exact match of the path fails, so other
        // files are still written and removed.
        return [=](const std::string& path, auto&&...) {
            if (path == failingPath) throw StorageError("Input/output error");
        };
    };
    const std::vector<Case> cases = {
        {"the journal cannot be removed after the repaired index",
         [&](test::HookedBackend& b) { b.beforeRemove = failing(vaultlayout::kJournalName); },
         true},
        {"the repaired index cannot be written",
         [&](test::HookedBackend& b) { b.beforeWrite = failing(vaultlayout::kIndexName); }, false},
    };
    const auto crashOnLock = [] { throw StorageError("Input/output error"); };
    for (const auto& c : cases) {
        for (const bool otherCrashes : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (otherCrashes ? ", then a crash" : ", then a lock"));
            test::VaultFixture vault;
            vault.store.writeFile("/a.txt", bytesOf("a"));
            vault.store.detach();
            // A blob that no index names, for the repair to adopt.
            const std::string stray = Uuid::random(vault.crypto);
            LocalStorageBackend(vault.root())
                .write("data/" + stray, vault.crypto.seal(bytesOf("stray"), vault.key));
            // A backend of its own, so the faults armed for the repair do not reach this device's
            // writes.
            auto otherBackend = std::make_shared<test::HookedBackend>(vault.root());
            VaultStore other;
            other.attach(vault.key, otherBackend);
            other.writeFile("/b1.txt", bytesOf("b1"));  // a journal that the other store knows
            ASSERT_TRUE(fs::exists(vault.journalFile()));

            c.arm(*vault.backend);
            EXPECT_THROW(VaultCheck(*vault.backend, vault.key).repair(), StorageError);
            vault.backend->beforeRemove = nullptr;
            vault.backend->beforeWrite = nullptr;

            ASSERT_NO_THROW(other.writeFile("/b2.txt", bytesOf("b2")));
            // Set only after the write, which must succeed normally. The hook throws before the
            // index lock is taken, so detaching cannot store the index under it and the write has
            // to survive by what is already on disk.
            if (otherCrashes) otherBackend->beforeLock = crashOnLock;
            other.detach();

            // A new store on a plain backend knows only what the folder holds, nothing that the
            // other store still had in memory.
            const auto reopened = vault.reopen();
            EXPECT_EQ(reopened->readFile("/a.txt"), bytesOf("a"));
            EXPECT_EQ(reopened->readFile("/b1.txt"), bytesOf("b1"));
            EXPECT_EQ(reopened->readFile("/b2.txt"), bytesOf("b2"));
            const auto recovered = reopened->listChildren(VaultCheck::kRecoveredFolder);
            EXPECT_EQ(recovered.size(), c.repaired ? 1u : 0u);
        }
    }
}

}  // namespace
}  // namespace quillvex
