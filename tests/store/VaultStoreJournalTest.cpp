// The journal of index changes: a write appends a record instead of storing the whole index;
// a reader replays the records; a lock, a size limit and an attach store the whole index again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>

#include "StoreTestSupport.h"
#include "platform/NewFile.h"
#include "store/VaultCheck.h"
#include "store/index/IndexJournal.h"
#include "store/index/Uuid.h"
#include "store/index/VaultIndexCodec.h"
#include "support/ChildScenario.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::crash;
using test::filePaths;
using Paths = std::vector<std::string>;

class VaultStoreJournalTest : public ::testing::Test, protected test::VaultFixture {
  protected:
    /// A copy of the vault folder as it is now, as a crash of the store would leave it.
    fs::path copyOfVault() {
        const fs::path copy = copies.path() / std::to_string(copiesMade++);
        fs::copy(root(), copy, fs::copy_options::recursive);
        return copy;
    }

    std::unique_ptr<VaultStore> openAt(const fs::path& folder) const {
        auto other = std::make_unique<VaultStore>();
        other->attach(key, std::make_shared<LocalStorageBackend>(folder));
        return other;
    }

    IndexJournal::Contents journalAt(const fs::path& folder) const {
        return IndexJournal(crypto, key)
            .read(LocalStorageBackend(folder).read(vaultlayout::kJournalName));
    }

    TempDir copies;
    int copiesMade = 0;
};

TEST_F(VaultStoreJournalTest, AWriteAppendsARecordAndLeavesTheFullIndexAlone) {
    const Bytes fullBefore = rawFile(indexFile());
    backend->takeJournal();
    store.writeFile("/a.txt", bytesOf("first"));
    store.writeFile("/docs/b.txt", bytesOf("second"));
    store.remove("/a.txt");

    EXPECT_EQ(rawFile(indexFile()), fullBefore);
    auto calls = backend->takeJournal();
    for (auto& call : calls) {
        if (call.starts_with("create data/")) call = "create data/<blob>";
    }
    // One blob flush per file, then one journal flush shared by what arrived together.
    EXPECT_EQ(calls, (Paths{"create data/<blob>", "flush data", "write metadata.journal.enc",
                            "create data/<blob>", "flush data", "append metadata.journal.enc",
                            "append metadata.journal.enc"}));
    EXPECT_EQ(journalAt(root()).records.size(), 3u);

    const auto reopened = openAt(copyOfVault());
    EXPECT_EQ(filePaths(reopened->indexSnapshot()), (Paths{"/docs/b.txt"}));
    EXPECT_EQ(reopened->readFile("/docs/b.txt"), bytesOf("second"));
}

TEST_F(VaultStoreJournalTest, ACleanLockLeavesOnlyAFullIndexThatAReaderWithoutJournalOpens) {
    store.writeFile("/a.txt", bytesOf("a"));
    store.writeFile("/folder/b.txt", bytesOf("b"));
    store.move("/a.txt", "/folder/a.txt");
    store.makeDirectory("/empty");
    const VaultIndex expected = store.indexSnapshot();
    ASSERT_TRUE(fs::exists(journalFile()));
    store.detach();

    EXPECT_EQ(rootItems(), (std::set<std::string>{"data", "metadata.json.enc"}));
    const VaultIndex full = fullIndex();
    EXPECT_EQ(filePaths(full), filePaths(expected));
    EXPECT_EQ(test::directoryPaths(full), test::directoryPaths(expected));
    EXPECT_EQ(blobNames(), referencedBlobs(full));
}

TEST_F(VaultStoreJournalTest, AttachStoresALeftJournalIntoTheFullIndex) {
    store.writeFile("/a.txt", bytesOf("a"));
    store.writeFile("/b.txt", bytesOf("b"));
    const fs::path crashed = copyOfVault();

    const auto reopened = openAt(crashed);
    EXPECT_EQ(filePaths(reopened->indexSnapshot()), (Paths{"/a.txt", "/b.txt"}));
    EXPECT_TRUE(journalAt(crashed).records.empty());
    const auto full = VaultIndexCodec::decode(
        toString(crypto.open(LocalStorageBackend(crashed).read("metadata.json.enc"), key)));
    EXPECT_EQ(filePaths(full), (Paths{"/a.txt", "/b.txt"}));
}

TEST_F(VaultStoreJournalTest, ADamagedJournalTailLosesOnlyWhatWasNotAcknowledged) {
    store.writeFile("/a.txt", bytesOf("a"));
    store.writeFile("/b.txt", bytesOf("b"));
    const Bytes beforeLast = rawFile(journalFile());
    store.writeFile("/c.txt", bytesOf("c"));
    const Bytes whole = rawFile(journalFile());

    struct Case {
        const char* name;
        Bytes journal;
        Paths expected;
    };
    Bytes flipped = whole;
    flipped[beforeLast.size() + 30] ^= 0x80;
    Bytes torn(whole.begin(), whole.end() - 9);
    Bytes garbage = whole;
    garbage.insert(garbage.end(), {0, 0, 1, 0, 7, 7, 7});
    const std::vector<Case> cases = {
        {"last record torn", torn, {"/a.txt", "/b.txt"}},
        {"last record altered", flipped, {"/a.txt", "/b.txt"}},
        {"garbage after the last record", garbage, {"/a.txt", "/b.txt", "/c.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path crashed = copyOfVault();
        LocalStorageBackend(crashed).write(vaultlayout::kJournalName, c.journal);
        {
            const auto reopened = openAt(crashed);
            EXPECT_EQ(filePaths(reopened->indexSnapshot()), c.expected);
            // Later writes go after a readable journal, not after the damage.
            reopened->writeFile("/later.txt", bytesOf("later"));
            EXPECT_FALSE(journalAt(crashed).damagedTail);
        }
        Paths later = c.expected;
        later.push_back("/later.txt");
        EXPECT_EQ(filePaths(openAt(crashed)->indexSnapshot()), later);
    }
}

TEST_F(VaultStoreJournalTest, AFailureAtAnyStepLosesNothingAcknowledgedAndTheNextStoreCatchesUp) {
    struct Case {
        const char* name;
        const char* failingPath;  // the item whose write, creation or append fails
        bool save;                // the failing step is a store of the whole index
    };
    const std::vector<Case> cases = {
        {"the blob", "data/", false},
        {"the journal append", vaultlayout::kJournalName, false},
        {"the whole index", vaultlayout::kIndexName, true},
        {"the new journal after the whole index", vaultlayout::kJournalName, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::VaultFixture vault;
        vault.store.writeFile("/before.txt", bytesOf("before"));
        if (c.save) vault.store.writeFile("/during.txt", bytesOf("during"));
        vault.backend->beforeWrite = [&](const std::string& path, std::span<const std::uint8_t>) {
            if (path.starts_with(c.failingPath)) throw StorageError("Input/output error");
        };
        if (c.save) {
            EXPECT_THROW(vault.store.save(), StorageError);
        } else {
            EXPECT_THROW(vault.store.writeFile("/during.txt", bytesOf("during")), StorageError);
        }
        const auto crashed = vault.reopen();
        EXPECT_EQ(crashed->readFile("/before.txt"), bytesOf("before"));
        if (c.save) {
            EXPECT_EQ(crashed->readFile("/during.txt"), bytesOf("during"));
        }

        vault.backend->beforeWrite = nullptr;
        crashed->detach();
        vault.store.writeFile("/after.txt", bytesOf("after"));
        vault.store.detach();
        const auto reopened = vault.reopen();
        EXPECT_EQ(reopened->readFile("/before.txt"), bytesOf("before"));
        EXPECT_EQ(reopened->readFile("/after.txt"), bytesOf("after"));
        // A failed write changes nothing, now or with the next store.
        EXPECT_EQ(reopened->isFile("/during.txt"), c.save);
    }
}

TEST_F(VaultStoreJournalTest, AStoreOfTheWholeIndexCutShortLeavesNoJournalThatLosesWrites) {
    // One store stops part way through storing the whole index over a journal that another
    // store knows and goes on writing to; what that store acknowledged must survive its crash.
    struct Case {
        const char* name;
        std::function<void(test::HookedBackend&)> arm;
        std::function<void(VaultStore&)> operation;
        bool duringStored;  // whether the whole index holding "/during.txt" was written
    };
    const auto writeDuring = [](VaultStore& s) {
        EXPECT_THROW(s.writeFile("/during.txt", bytesOf("during")), StorageError);
    };
    const auto failing = [](const char* failingPath) {
        return [=](const std::string& path, auto&&...) {
            if (path == failingPath) throw StorageError("Input/output error");
        };
    };
    const std::vector<Case> cases = {
        {"the new journal after the whole index fails",
         [](test::HookedBackend& b) {
             auto indexWritten = std::make_shared<bool>(false);
             b.afterWrite = [=](const std::string& path) {
                 *indexWritten = *indexWritten || path == vaultlayout::kIndexName;
             };
             b.beforeWrite = [=](const std::string& path, std::span<const std::uint8_t>) {
                 if (*indexWritten && path == vaultlayout::kJournalName) {
                     throw StorageError("Input/output error");
                 }
             };
         },
         writeDuring, true},
        {"the lock cannot remove the journal after the whole index",
         [&](test::HookedBackend& b) { b.beforeRemove = failing(vaultlayout::kJournalName); },
         [](VaultStore& s) { s.detach(); }, false},
        {"the whole index fails after the journal was closed",
         [&](test::HookedBackend& b) { b.beforeWrite = failing(vaultlayout::kIndexName); },
         writeDuring, false},
    };
    const auto crashOnLock = [] { throw StorageError("Input/output error"); };
    for (const auto& c : cases) {
        for (const bool otherCrashes : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (otherCrashes ? ", then a crash" : ", then a lock"));
            test::VaultFixture vault;
            auto otherBackend = std::make_shared<test::HookedBackend>(vault.root());
            VaultStore other;
            other.attach(vault.key, otherBackend);
            vault.store.writeFile("/a.txt", bytesOf("a"));  // starts a journal
            // Merged with that journal and stored whole, with a new journal that it alone knows.
            other.writeFile("/b1.txt", bytesOf("b1"));

            c.arm(*vault.backend);
            c.operation(vault.store);
            vault.backend->beforeLock = crashOnLock;  // it stores nothing more

            ASSERT_NO_THROW(other.writeFile("/b2.txt", bytesOf("b2")));
            // Dropped as a crash would drop it, its lock stores nothing; else its lock stores the
            // whole index, which must not go over the one stored meanwhile.
            if (otherCrashes) otherBackend->beforeLock = crashOnLock;
            other.detach();
            vault.store.detach();

            const auto reopened = vault.reopen();
            EXPECT_EQ(reopened->readFile("/a.txt"), bytesOf("a"));
            EXPECT_EQ(reopened->readFile("/b1.txt"), bytesOf("b1"));
            EXPECT_EQ(reopened->readFile("/b2.txt"), bytesOf("b2"));
            EXPECT_EQ(reopened->isFile("/during.txt"), c.duringStored);
        }
    }
}

// An attach reads the index and then the journal. Another store that stores the whole index
// in between (and goes on writing) must not leave it with the old index under the new journal:
// the records of the old journal, held by the new index only, would be missing, and its next
// store would put that index over everything.
TEST_F(VaultStoreJournalTest, AnAttachDuringAStoreOfTheWholeIndexReadsIndexAndJournalOfOneStore) {
    store.writeFile("/before.txt", bytesOf("before"));  // in the journal only
    auto readerBackend = std::make_shared<test::HookedBackend>(root());
    bool indexRead = false;
    bool journalRead = false;
    readerBackend->afterRead = [&](const std::string& path) {
        if (path == vaultlayout::kIndexName && !std::exchange(indexRead, true)) {
            store.save();  // the journal's records go into a new index, under a new journal
            store.writeFile("/after1.txt", bytesOf("after1"));
        } else if (path == vaultlayout::kJournalName && !std::exchange(journalRead, true)) {
            store.writeFile("/after2.txt", bytesOf("after2"));
        }
    };
    VaultStore reader;
    reader.attach(key, readerBackend);
    ASSERT_TRUE(journalRead);
    readerBackend->afterRead = nullptr;

    EXPECT_EQ(reader.readFile("/before.txt"), bytesOf("before"));
    EXPECT_EQ(reader.readFile("/after1.txt"), bytesOf("after1"));
    reader.writeFile("/reader.txt", bytesOf("reader"));
    reader.detach();
    store.detach();
    const auto reopened = reopen();
    for (const char* path : {"/before.txt", "/after1.txt", "/after2.txt", "/reader.txt"}) {
        EXPECT_TRUE(reopened->isFile(path)) << path;
    }
}

/// A step of an append or of a whole store at which a writer crashes: `arm` sets the hook on
/// its backend, `operation` is what it was doing.
struct JournalCrashCase {
    const char* name;
    std::function<void(test::HookedBackend&)> arm;
    std::function<void(VaultStore&)> operation;
};

const std::vector<JournalCrashCase>& journalCrashCases() {
    static const std::vector<JournalCrashCase> cases = [] {
        const auto write = [](VaultStore& s) { s.writeFile("/during.txt", bytesOf("during")); };
        const auto crashAt = [](const char* prefix, bool tear) {
            return [=](test::HookedBackend& b) {
                const fs::path folder = b.vaultFolder();
                b.beforeWrite = [=](const std::string& path, std::span<const std::uint8_t> bytes) {
                    if (!path.starts_with(prefix)) return;
                    if (tear) appendToFile(folder / path, bytes.first(bytes.size() / 2));
                    crash();
                };
            };
        };
        const auto crashAfterWriting = [](const char* item) {
            return [=](test::HookedBackend& b) {
                b.afterWrite = [=](const std::string& path) {
                    if (path == item) crash();
                };
            };
        };
        return std::vector<JournalCrashCase>{
            {"before the blob", crashAt("data/", false), write},
            {"before the folder flush",
             [](test::HookedBackend& b) { b.beforeFlush = [](const std::string&) { crash(); }; },
             write},
            {"before the append", crashAt(vaultlayout::kJournalName, false), write},
            {"halfway through the append", crashAt(vaultlayout::kJournalName, true), write},
            {"after the append", crashAfterWriting(vaultlayout::kJournalName), write},
            {"before the whole index", crashAt(vaultlayout::kIndexName, false),
             [](VaultStore& s) { s.save(); }},
            {"between the whole index and the new journal",
             crashAfterWriting(vaultlayout::kIndexName), [](VaultStore& s) { s.save(); }},
        };
    }();
    return cases;
}

// The crashing writer: writes one file (acknowledged), then crashes in the case's step.
// Arguments: the vault's folder, its key, the case's number.
const test::ScenarioRegistration kJournalCrashScenario(
    "crash-journal-writer", [](const test::ScenarioArgs& args) {
        const JournalCrashCase& c = journalCrashCases().at(std::stoul(args.at(2)));
        auto backend = std::make_shared<test::HookedBackend>(fs::path(args.at(0)));
        VaultStore crashing;
        crashing.attach(test::keyFromText(args.at(1)), backend);
        crashing.writeFile("/acknowledged.txt", bytesOf("acknowledged"));
        c.arm(*backend);
        try {
            c.operation(crashing);
        } catch (...) {
        }
        return 1;  // the crash point was never reached
    });

TEST_F(VaultStoreJournalTest, ACrashAtEveryStepOfAnAppendAndAWholeStoreKeepsTheVaultWhole) {
    store.writeFile("/before.txt", bytesOf("before"));
    for (std::size_t c = 0; c < journalCrashCases().size(); ++c) {
        SCOPED_TRACE(journalCrashCases()[c].name);
        const fs::path vault = copyOfVault();
        const auto writer = test::startScenario(
            "crash-journal-writer", {vault.string(), test::keyText(key), std::to_string(c)});
        ASSERT_EQ(writer->wait(), test::kCrashed)
            << "the crash point was never reached: " << writer->err();

        const auto reopened = openAt(vault);
        EXPECT_FALSE(reopened->storedIndexNotOpenable());
        EXPECT_EQ(reopened->readFile("/before.txt"), bytesOf("before"));
        EXPECT_EQ(reopened->readFile("/acknowledged.txt"), bytesOf("acknowledged"));
        if (const auto during = reopened->readFile("/during.txt")) {
            EXPECT_EQ(*during, bytesOf("during"));
        }
        const VaultIndex index = reopened->indexSnapshot();
        for (const auto& [path, entry] : index.files()) {
            EXPECT_TRUE(fs::exists(vault / "data" / entry.uuid)) << path;
        }
    }
}

// The writer to be killed: writes files without end and acknowledges each one, a line with
// its number, once its write has returned. Arguments: the vault's folder, its key.
const test::ScenarioRegistration kAcknowledgingWriterScenario(
    "acknowledging-writer", [](const test::ScenarioArgs& args) {
        VaultStore writer;
        writer.attach(test::keyFromText(args.at(1)),
                      std::make_shared<LocalStorageBackend>(fs::path(args.at(0))));
        for (int i = 0;; ++i) {
            writer.writeFile("/file " + std::to_string(i), bytesOf("content " + std::to_string(i)));
            std::printf("%d\n", i);
            std::fflush(stdout);
        }
        return 1;
    });

TEST_F(VaultStoreJournalTest, EveryWriteAcknowledgedBeforeAKillIsThereAfterIt) {
    store.detach();
    const auto writer =
        test::startScenario("acknowledging-writer", {root().string(), test::keyText(key)});
    ASSERT_TRUE(writer->waitForOutput("\n40\n", std::chrono::seconds(60)))
        << writer->out() << writer->err();
    writer->kill();
    ASSERT_EQ(writer->wait(), 128 + 9) << "the writer ended before it was killed";
    // The last whole line is the last acknowledgement.
    const std::string acknowledged = writer->out();
    const auto lastLineEnd = acknowledged.rfind('\n');
    const auto lastLineStart = acknowledged.rfind('\n', lastLineEnd - 1);
    const int last =
        std::stoi(acknowledged.substr(lastLineStart + 1, lastLineEnd - lastLineStart - 1));
    ASSERT_GE(last, 40);

    const auto reopened = reopen();
    for (int i = 0; i <= last; ++i) {
        EXPECT_EQ(reopened->readFile("/file " + std::to_string(i)),
                  bytesOf("content " + std::to_string(i)))
            << i;
    }
}

TEST_F(VaultStoreJournalTest, TwoStoresAppendingToOneVaultKeepEveryFileOfBoth) {
    const auto other = reopen();
    store.writeFile("/mine 1", bytesOf("mine 1"));
    other->writeFile("/theirs 1", bytesOf("theirs 1"));
    store.writeFile("/mine 2", bytesOf("mine 2"));
    other->writeFile("/same", bytesOf("their same"));
    store.writeFile("/same", bytesOf("my same"));
    other->remove("/mine 1");
    other->save();  // the whole index: this store's journal is replaced under the other
    store.writeFile("/mine 3", bytesOf("mine 3"));
    other->writeFile("/theirs 2", bytesOf("theirs 2"));
    EXPECT_TRUE(store.isFile("/theirs 1"));  // seen by the store that appended after it
    other->detach();
    store.detach();

    const auto reopened = reopen();
    const VaultIndex index = reopened->indexSnapshot();
    Paths conflicts;
    for (const auto& path : filePaths(index)) {
        if (path.starts_with("/same (conflict ")) conflicts.push_back(path);
    }
    ASSERT_EQ(conflicts.size(), 1u) << ::testing::PrintToString(filePaths(index));
    EXPECT_EQ(reopened->readFile(conflicts[0]), bytesOf("their same"));
    EXPECT_EQ(reopened->readFile("/same"), bytesOf("my same"));
    EXPECT_FALSE(reopened->isFile("/mine 1"));
    for (const char* name : {"/mine 2", "/mine 3", "/theirs 1", "/theirs 2"}) {
        EXPECT_EQ(reopened->readFile(name), bytesOf(std::string(name).substr(1))) << name;
    }
    EXPECT_EQ(rootItems(), (std::set<std::string>{"data", "metadata.json.enc"}));
    EXPECT_EQ(blobNames(), referencedBlobs(index));
}

TEST_F(VaultStoreJournalTest, BlobsThatOnlyTheJournalNamesAreNeitherCollectedNorUnreferenced) {
    const auto other = reopen();  // attached before the write: its index in memory lacks it
    store.writeFile("/journal only.txt", bytesOf("kept"));
    const std::string uuid = store.fileEntry("/journal only.txt")->uuid;
    const fs::path blob = root() / "data" / uuid;
    fs::last_write_time(blob, fs::last_write_time(indexFile()) - std::chrono::hours(25));

    EXPECT_EQ(other->collectOrphans(), 0u);
    EXPECT_TRUE(fs::exists(blob));
    LocalStorageBackend plain(root());
    const auto report = VaultCheck(plain, key).check();
    EXPECT_TRUE(report.unreferencedBlobs.empty());
    EXPECT_TRUE(report.healthy());
}

// ------------------------------------------------------------ the journal's rules

/// A store on the vault folder whose first index lock at attach is refused (another writer
/// holds it): the store of the whole index at attach fails, so it keeps appending to the
/// journal it read, beside the store that wrote it.
std::unique_ptr<VaultStore> attachBesideTheJournal(const test::VaultFixture& vault) {
    auto backend = std::make_shared<test::HookedBackend>(vault.root());
    auto refused = std::make_shared<bool>(true);
    backend->beforeLock = [refused] {
        if (std::exchange(*refused, false)) throw StorageError("Resource temporarily unavailable");
    };
    auto other = std::make_unique<VaultStore>();
    other->attach(vault.key, backend);
    return other;
}

/// Half of the record that would follow `journal` now: a writer that stopped part way.
Bytes halfARecord(const test::VaultFixture& vault, const IndexJournal::Contents& journal) {
    JournalPosition position = journal.end;
    JournalChanges changes;
    changes.files.emplace_back("/torn.txt", FileEntry{Uuid::random(vault.crypto), 4, "x"});
    const Bytes record = IndexJournal(vault.crypto, vault.key).record(changes, position);
    return Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(record.size() / 2));
}

TEST_F(VaultStoreJournalTest, AJournalOfAnOlderIndexIsNotReplayedOverANewerOne) {
    // A store of the whole index that stopped after replacing the index left the journal of
    // the index before it; the delete that went into the new index stays a delete.
    store.writeFile("/kept.txt", bytesOf("kept"));
    store.writeFile("/deleted.txt", bytesOf("deleted"));
    VaultIndex newer = storedIndex();
    const VaultIndex::Lineage older = fullIndex().lineage();
    newer.takeFile("/deleted.txt");
    newer.startRevision(Uuid::random(crypto), {&older});
    LocalStorageBackend(root()).write(vaultlayout::kIndexName,
                                      crypto.seal(VaultIndexCodec::encode(newer), key));
    ASSERT_EQ(journalAt(root()).records.size(), 2u);

    const auto reopened = reopen();
    EXPECT_EQ(filePaths(reopened->indexSnapshot()), (Paths{"/kept.txt"}));
}

// Records appended where a reader would not reach them are lost: after a torn or altered
// tail, after a closing record, or to a journal of another index.
TEST_F(VaultStoreJournalTest, OnlyAnOpenJournalOfTheStoredIndexReadToItsEndTakesRecords) {
    const IndexJournal writer(crypto, key);
    JournalChanges change;
    change.directories.emplace_back("/folder", true);
    JournalPosition end;
    Bytes open = writer.start("rev-1", end);
    const Bytes record = writer.record(change, end);
    open.insert(open.end(), record.begin(), record.end());
    const JournalPosition openEnd = end;
    Bytes torn = open;
    torn.insert(torn.end(), record.begin(), record.begin() + 10);
    Bytes closed = open;
    const Bytes closing = writer.close("rev-2", end);
    closed.insert(closed.end(), closing.begin(), closing.end());

    struct Case {
        const char* name;
        std::optional<Bytes> journal;
        JournalPosition end;
        const char* revision;
        bool takes;
    };
    const std::vector<Case> cases = {
        {"open, of the stored index", open, openEnd, "rev-1", true},
        {"a torn tail after its records", torn, openEnd, "rev-1", false},
        {"closed", closed, end, "rev-1", false},
        {"of another index", open, openEnd, "rev-0", false},
        {"absent", std::nullopt, {}, "rev-1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vaultlayout::journalTakesRecords(c.journal, c.end, c.revision), c.takes)
            << c.name;
    }
}

TEST_F(VaultStoreJournalTest, AWriteAfterATornTailAndAFailedStoreAtAttachIsKept) {
    store.writeFile("/a.txt", bytesOf("a"));
    const fs::path crashed = copyOfVault();
    const auto contents = journalAt(crashed);
    Bytes torn = LocalStorageBackend(crashed).read(vaultlayout::kJournalName);
    const Bytes half = halfARecord(*this, contents);
    torn.insert(torn.end(), half.begin(), half.end());
    LocalStorageBackend(crashed).write(vaultlayout::kJournalName, torn);

    auto backend = std::make_shared<test::HookedBackend>(crashed);
    bool refused = false;
    backend->beforeLock = [&] {
        if (!std::exchange(refused, true)) throw StorageError("Resource temporarily unavailable");
    };
    {
        VaultStore reopened;
        reopened.attach(key, backend);
        ASSERT_TRUE(refused) << "the store of the whole index at attach did not run";
        reopened.writeFile("/after.txt", bytesOf("after"));
        EXPECT_EQ(filePaths(openAt(crashed)->indexSnapshot()), (Paths{"/a.txt", "/after.txt"}));
        backend->beforeLock = nullptr;
    }
    EXPECT_EQ(filePaths(openAt(crashed)->indexSnapshot()), (Paths{"/a.txt", "/after.txt"}));
}

TEST_F(VaultStoreJournalTest, AWriteAfterAnotherWritersTornRecordIsKept) {
    store.writeFile("/before.txt", bytesOf("before"));
    const Bytes half = halfARecord(*this, journalAt(root()));
    Bytes torn = rawFile(journalFile());
    torn.insert(torn.end(), half.begin(), half.end());
    LocalStorageBackend(root()).write(vaultlayout::kJournalName, torn);

    store.writeFile("/after.txt", bytesOf("after"));
    const auto third = reopen();
    EXPECT_EQ(filePaths(third->indexSnapshot()), (Paths{"/before.txt", "/after.txt"}));
}

// Past a damaged record of another writer's, a closing record may follow: that writer stored
// the whole index and stopped before it replaced the journal. The damaged record hides the
// closing one, so the index must be read again, never taken as the one this writer knew.
TEST_F(VaultStoreJournalTest, AnIndexStoredPastAnotherWritersDamagedRecordIsNotStoredOver) {
    store.writeFile("/a.txt", bytesOf("a"));
    const std::size_t known = rawFile(journalFile()).size();
    const auto second = attachBesideTheJournal(*this);  // it knows the journal up to here

    store.writeFile("/b.txt", bytesOf("b"));  // a record after what the second store knows
    // The whole index is stored and the journal closed; then it stops before the new journal.
    auto indexWritten = std::make_shared<bool>(false);
    backend->afterWrite = [=](const std::string& path) {
        *indexWritten = *indexWritten || path == vaultlayout::kIndexName;
    };
    backend->beforeWrite = [=](const std::string& path, std::span<const std::uint8_t>) {
        if (*indexWritten && path == vaultlayout::kJournalName) {
            throw StorageError("Input/output error");
        }
    };
    EXPECT_THROW(store.save(), StorageError);
    backend->beforeLock = [] { throw StorageError("Input/output error"); };
    store.detach();  // as a crash: nothing more stored
    ASSERT_TRUE(journalAt(root()).end.closed()) << "the first store closed the journal";

    Bytes damaged = rawFile(journalFile());
    ASSERT_GT(damaged.size(), known + 30);
    damaged[known + 30] ^= 0x80;  // inside the record of /b.txt
    LocalStorageBackend(root()).write(vaultlayout::kJournalName, damaged);

    second->writeFile("/c.txt", bytesOf("c"));
    second->detach();
    backend->beforeLock = nullptr;
    backend->beforeWrite = nullptr;
    const auto third = reopen();
    auto paths = filePaths(third->indexSnapshot());
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (Paths{"/a.txt", "/b.txt", "/c.txt"}));
    EXPECT_EQ(third->readFile("/b.txt"), bytesOf("b"));
}

TEST_F(VaultStoreJournalTest, WritersSharingAJournalKeepTheOtherWritersNewerContent) {
    struct Case {
        const char* name;
        std::function<void(VaultStore&)> second;  // after the first writer overwrote /p
        std::multiset<std::string> contents;      // of /p and its conflict copies
    };
    const std::vector<Case> cases = {
        {"both overwrite",
         [](VaultStore& s) { s.writeFile("/p.txt", bytesOf("second")); },
         {"first", "second"}},
        {"the older view deletes",
         [](VaultStore& s) { EXPECT_TRUE(s.remove("/p.txt")); },
         {"first"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::VaultFixture vault;
        vault.store.writeFile("/p.txt", bytesOf("base"));
        const auto second = attachBesideTheJournal(vault);
        vault.store.writeFile("/p.txt", bytesOf("first"));
        c.second(*second);

        const auto third = vault.reopen();
        std::multiset<std::string> contents;
        for (const auto& path : filePaths(third->indexSnapshot())) {
            if (path.starts_with("/p")) contents.insert(toString(*third->readFile(path)));
        }
        EXPECT_EQ(contents, c.contents);
        const auto atPath = third->readFile("/p.txt");
        ASSERT_TRUE(atPath.has_value());
        EXPECT_TRUE(c.contents.contains(toString(*atPath)));
    }
}

}  // namespace
}  // namespace quillvex
