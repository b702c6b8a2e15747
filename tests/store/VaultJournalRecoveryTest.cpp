// A journal left by a crash is worth its files: a damaged record costs only what it held, the
// records after it give their files back their names, nothing is collected while part of a
// journal could not be read, and a repair reads the journal before it removes it.

#include <gtest/gtest.h>

#include <chrono>

#include "StoreTestSupport.h"
#include "store/VaultCheck.h"
#include "store/VaultLayout.h"
#include "store/index/Uuid.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::filePaths;
using Paths = std::vector<std::string>;

class VaultJournalRecoveryTest : public ::testing::Test, protected test::VaultFixture {
  protected:
    /// Writes each path (its own record), then leaves the vault as a crash would: the store is
    /// let go of without its lock storing the index, the journal still there.
    void writeAndCrash(const Paths& paths) {
        for (const auto& path : paths) store.writeFile(path, bytesOf("content of " + path));
        for (const auto& path : paths) uuids[path] = store.fileEntry(path)->uuid;
        crashed = copies.path() / "crashed";
        fs::copy(root(), crashed, fs::copy_options::recursive);
    }
    LocalStorageBackend crashedBackend() const { return LocalStorageBackend(crashed); }
    /// Every item of the crashed vault a day and more older than its index.
    void ageEverything() const {
        const auto old =
            fs::last_write_time(crashed / vaultlayout::kIndexName) - std::chrono::hours(48);
        for (const auto& item : fs::recursive_directory_iterator(crashed)) {
            if (item.is_regular_file()) fs::last_write_time(item.path(), old);
        }
    }
    std::unique_ptr<VaultStore> openCrashed() const {
        auto opened = std::make_unique<VaultStore>();
        opened->attach(key, std::make_shared<LocalStorageBackend>(crashed));
        return opened;
    }
    std::set<std::string> crashedBlobs() const { return namesIn(crashed / "data"); }

    TempDir copies;
    fs::path crashed;
    std::map<std::string, std::string> uuids;
};

TEST_F(VaultJournalRecoveryTest, AFlippedByteCostsOnlyItsRecordAndTheRepairGetsThatBack) {
    writeAndCrash({"/one.txt", "/two.txt", "/three.txt", "/four.txt"});
    const auto blobsBefore = crashedBlobs();
    // One byte flipped inside the record of "/two.txt" (the second after the first record).
    Bytes journal = crashedBackend().read(vaultlayout::kJournalName);
    const auto contents = IndexJournal(crypto, key).read(journal);
    ASSERT_EQ(contents.records.size(), 4u);
    std::size_t secondRecord = 0;  // where the record of "/two.txt" starts
    for (std::size_t cut = 1; cut <= journal.size(); ++cut) {
        if (IndexJournal(crypto, key)
                .read(Bytes(journal.begin(), journal.begin() + cut))
                .records.size() == 1) {
            secondRecord = cut;
            break;
        }
    }
    ASSERT_GT(secondRecord, 0u);
    journal[secondRecord + 40] ^= 0x01;
    crashedBackend().write(vaultlayout::kJournalName, journal);
    ageEverything();

    {
        const auto opened = openCrashed();
        opened->awaitCollection();
        EXPECT_EQ(filePaths(opened->indexSnapshot()),
                  (Paths{"/one.txt", "/three.txt", "/four.txt"}));
        for (const char* path : {"/one.txt", "/three.txt", "/four.txt"}) {
            EXPECT_EQ(opened->readFile(path), bytesOf(std::string("content of ") + path)) << path;
        }
        EXPECT_EQ(opened->collectOrphans(), 0u);
    }
    EXPECT_EQ(crashedBlobs(), blobsBefore) << "a blob went while a journal was not read whole";

    LocalStorageBackend backend(crashed);
    VaultCheck check(backend, key);
    const auto report = check.check();
    EXPECT_FALSE(report.healthy());
    ASSERT_EQ(report.damagedJournals.size(), 1u);
    EXPECT_TRUE(vaultlayout::isDamagedJournalName(report.damagedJournals.front()));
    EXPECT_EQ(report.unreferencedBlobs, std::vector<std::string>{uuids["/two.txt"]});

    const auto repaired = check.repair();
    ASSERT_EQ(repaired.adopted.size(), 1u);
    EXPECT_EQ(repaired.removedJournals, report.damagedJournals);
    EXPECT_TRUE(check.check().healthy());
    const auto reopened = openCrashed();
    EXPECT_EQ(reopened->readFile(repaired.adopted.front()), bytesOf("content of /two.txt"));
}

// Another writer that stopped part way through an append: the blob its record would have
// named looks unreferenced, so nothing goes until the journal is read whole again.
TEST_F(VaultJournalRecoveryTest, NothingIsCollectedWhileTheJournalHasADamagedTail) {
    store.detach();
    attach();  // not a fresh index, which is never collected against
    store.writeFile("/kept.txt", bytesOf("kept"));
    const std::string unnamed = Uuid::random(crypto);
    LocalStorageBackend(root()).write("data/" + unnamed, crypto.seal(bytesOf("theirs"), key));
    fs::last_write_time(root() / "data" / unnamed,
                        fs::last_write_time(indexFile()) - std::chrono::hours(48));
    Bytes journal = rawFile(journalFile());
    journal.insert(journal.end(), {0, 0, 1, 0, 7, 7, 7});
    LocalStorageBackend(root()).write(vaultlayout::kJournalName, journal);

    EXPECT_EQ(store.collectOrphans(), 0u);
    EXPECT_TRUE(fs::exists(root() / "data" / unnamed));
}

TEST_F(VaultJournalRecoveryTest, ARepairWithTheIndexGoneRecoversTheJournalsNames) {
    store.writeFile("/in the index.txt", bytesOf("content of /in the index.txt"));
    store.save();  // the whole index names it; the journal starts anew
    writeAndCrash({"/docs/journal one.txt", "/journal two.txt"});
    fs::remove(crashed / vaultlayout::kIndexName);

    LocalStorageBackend backend(crashed);
    VaultCheck check(backend, key);
    const auto repaired = check.repair();
    EXPECT_TRUE(repaired.indexRebuilt);
    EXPECT_EQ(repaired.recovered, (Paths{"/docs/journal one.txt", "/journal two.txt"}));
    ASSERT_EQ(repaired.adopted.size(), 1u);
    EXPECT_FALSE(fs::exists(crashed / vaultlayout::kJournalName));
    EXPECT_TRUE(check.check().healthy());

    const auto reopened = openCrashed();
    for (const char* path : {"/docs/journal one.txt", "/journal two.txt"}) {
        EXPECT_EQ(reopened->readFile(path), bytesOf(std::string("content of ") + path)) << path;
    }
    EXPECT_EQ(reopened->readFile(repaired.adopted.front()),
              bytesOf("content of /in the index.txt"));
}

}  // namespace
}  // namespace quillvex
