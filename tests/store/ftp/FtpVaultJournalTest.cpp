// The index journal on an FTP vault: a write adds one numbered piece instead of storing the
// whole index; a server that fails at any step of an append or of a store of the whole index
// loses nothing acknowledged; two devices with journals merge; a clean lock leaves only the
// full index.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "FtpServerFixture.h"
#include "crypto/CryptoEngine.h"
#include "crypto/SealedBlob.h"
#include "store/VaultCheck.h"
#include "store/VaultLayout.h"
#include "store/VaultStore.h"
#include "store/index/IndexJournal.h"

namespace quillvex::testing {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

class FtpVaultJournalTest : public FtpServerFixture {
  protected:
    /// Short time-outs: a store that died holding the index lock holds it for two of them.
    std::shared_ptr<FtpStorageBackend> sharedBackend(
        const std::string& path = "vaults/alpha") const {
        return std::make_shared<FtpStorageBackend>(server->settings(path), std::chrono::seconds(1),
                                                   tempFolder);
    }
    fs::path vaultRoot(const std::string& path = "vaults/alpha") const { return serverRoot / path; }
    fs::path journalFolder() const { return vaultRoot() / FtpStorageBackend::kJournalFolderName; }

    /// A store attached to a new vault on a server started afresh.
    std::unique_ptr<VaultStore> freshVault() {
        fs::remove_all(vaultRoot());
        server->start();
        auto store = std::make_unique<VaultStore>();
        store->attach(key, sharedBackend());
        return store;
    }

    /// The vault as a crash of every store would leave it now, opened by a new store.
    std::unique_ptr<VaultStore> openCrashedCopy() {
        const std::string path = "vaults/crash" + std::to_string(++copies_);
        fs::copy(vaultRoot(), vaultRoot(path), fs::copy_options::recursive);
        auto store = std::make_unique<VaultStore>();
        store->attach(key, sharedBackend(path));
        return store;
    }

    static Files contentOf(VaultStore& store) {
        Files files;
        const VaultIndex index = store.indexSnapshot();
        for (const auto& [path, entry] : index.files()) {
            const auto content = store.readFile(path);
            files[std::string(path)] = content ? toString(*content) : "<no blob>";
        }
        return files;
    }

    void write(VaultStore& store, const std::string& path, const std::string& text) {
        store.writeFile(path, toBytes(text));
    }

    /// The full index as a reader that knows no journal opens it.
    Files fullIndexFiles() const {
        const VaultIndex index =
            vaultlayout::openIndex(crypto, readLocal(vaultRoot() / vaultlayout::kIndexName), key);
        Files files;
        for (const auto& [path, entry] : index.files()) {
            Bytes sealed = readLocal(vaultRoot() / "data" / entry.uuid);
            const auto plaintext = openSealedBlobInPlace(crypto, key, sealed);
            files[std::string(path)] = std::string(plaintext.begin(), plaintext.end());
        }
        return files;
    }

    CryptoEngine crypto;
    SecureBytes key = crypto.randomKey();

  private:
    int copies_ = 0;
};

TEST_F(FtpVaultJournalTest, AWriteAddsOnePieceAndACleanLockLeavesOnlyTheFullIndex) {
    VaultStore store;
    store.attach(key, sharedBackend());
    write(store, "/a.txt", "first");
    const Bytes fullIndex = readLocal(vaultRoot() / vaultlayout::kIndexName);
    server->clearCommands();
    write(store, "/docs/b.txt", "second");
    write(store, "/c.txt", "third");
    ASSERT_TRUE(store.remove("/a.txt"));

    // Neither stored nor read back whole: a write's cost does not follow the index's size.
    EXPECT_EQ(readLocal(vaultRoot() / vaultlayout::kIndexName), fullIndex);
    for (const std::string& command : server->commands()) {
        EXPECT_FALSE(command.starts_with("STOR metadata.json.enc")) << command;
        EXPECT_FALSE(command.starts_with("RETR metadata.json.enc")) << command;
    }
    EXPECT_THAT(namesIn(journalFolder()),
                ::testing::ElementsAre("0000000000", "0000000001", "0000000002", "0000000003"));
    const Files expected = {{"/docs/b.txt", "second"}, {"/c.txt", "third"}};
    EXPECT_EQ(contentOf(*openCrashedCopy()), expected);

    store.detach();
    EXPECT_THAT(namesIn(vaultRoot()), ::testing::ElementsAre("data", "metadata.json.enc"));
    EXPECT_EQ(fullIndexFiles(), expected);
    EXPECT_THAT(leftoverTempFiles(), ::testing::IsEmpty());
}

TEST_F(FtpVaultJournalTest, AServerFailingAtAnyStepOfAnAppendLosesNothingAcknowledged) {
    struct Case {
        const char* name;
        std::string fault;  // on the second upload: the first is the new file's blob
        bool serverStops;
    };
    const std::vector<Case> cases = {
        {"the piece's upload answered 450 once", "STOR@2=reply:450 Busy, try later", false},
        {"the rename into place answered 450 once", "RNTO@2=reply:450 Busy, try later", false},
        {"the server stops during the piece's upload", "STOR@2=exit-mid-transfer", true},
        {"the server stops before the rename into place", "RNTO@2=exit", true},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const auto opened = freshVault();
            VaultStore& store = *opened;
            write(store, "/a.txt", "acknowledged before");
            server->start({c.fault}, server->port());
            EXPECT_ANY_THROW(write(store, "/b.txt", "refused"));
            if (c.serverStops) {
                EXPECT_TRUE(server->waitForExit());
                server->start({}, server->port());
            }
            // The refused change is undone: neither served nor stored with the next one.
            EXPECT_FALSE(store.isFile("/b.txt"));
            write(store, "/c.txt", "acknowledged after");
            const Files expected = {{"/a.txt", "acknowledged before"},
                                    {"/c.txt", "acknowledged after"}};
            EXPECT_EQ(contentOf(*openCrashedCopy()), expected);
            EXPECT_FALSE(store.isFile("/b.txt"));
            write(store, "/d.txt", "later" + std::to_string(++number));
            const auto journal =
                IndexJournal(crypto, key)
                    .read(*sharedBackend()->readIfPresent(vaultlayout::kJournalName));
            EXPECT_FALSE(journal.damagedTail);
        }
        EXPECT_EQ(fullIndexFiles().size(), 3u);
    }
}

TEST_F(FtpVaultJournalTest, EveryKindOfChangeWhoseRenameIsRefusedChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(VaultStore&)> change;
    };
    const std::vector<Case> cases = {
        {"overwrite", [&](VaultStore& s) { write(s, "/a.txt", "refused"); }},
        {"copy over a file", [](VaultStore& s) { s.copy("/dir/b.txt", "/a.txt", true); }},
        {"move a folder", [](VaultStore& s) { s.move("/dir", "/moved", true); }},
        {"delete", [](VaultStore& s) { s.remove("/a.txt"); }},
        {"make a folder", [](VaultStore& s) { s.makeDirectory("/made"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = freshVault();
        VaultStore& store = *opened;
        write(store, "/a.txt", "a");
        write(store, "/dir/b.txt", "b");
        const Files before = contentOf(store);
        const auto folders = store.indexSnapshot().directories().size();

        server->start({"RNTO=reply:553 Rename refused"}, server->port());
        EXPECT_ANY_THROW(c.change(store));
        EXPECT_EQ(contentOf(store), before);
        EXPECT_EQ(store.indexSnapshot().directories().size(), folders);

        server->start({}, server->port());
        write(store, "/c.txt", "c");
        Files expected = before;
        expected["/c.txt"] = "c";
        EXPECT_EQ(contentOf(store), expected);
        EXPECT_EQ(contentOf(*openCrashedCopy()), expected);
    }
}

TEST_F(FtpVaultJournalTest, AServerStoppingAtAnyStepOfTheLockLosesNothing) {
    // The lock stores the whole index (uploaded, then renamed into place), then removes the
    // journal's first piece, the others and the folder.
    const std::vector<std::string> faults = {"STOR@1=exit-mid-transfer", "RNTO@1=exit",
                                             "DELE@1=exit", "DELE@2=exit", "RMD@1=exit"};
    const Files expected = {{"/a.txt", "a"}, {"/d/b.txt", "b"}, {"/c.txt", "c"}};
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault);
        fs::remove_all(vaultRoot());
        server->start();
        {
            VaultStore store;
            store.attach(key, sharedBackend());
            for (const auto& [path, text] : expected) write(store, path, text);
            server->start({fault}, server->port());
            store.detach();
            EXPECT_TRUE(server->waitForExit());
        }
        server->start({}, server->port());
        VaultStore reader;
        reader.attach(key, sharedBackend());
        EXPECT_EQ(contentOf(reader), expected);
        write(reader, "/later.txt", "later");
        reader.detach();
        Files later = expected;
        later["/later.txt"] = "later";
        EXPECT_EQ(fullIndexFiles(), later);
        EXPECT_THAT(namesIn(vaultRoot()), ::testing::Contains("metadata.json.enc"));
        EXPECT_THAT(namesIn(vaultRoot()),
                    ::testing::Not(::testing::Contains(FtpStorageBackend::kJournalFolderName)));
    }
}

TEST_F(FtpVaultJournalTest, AStoreOfTheWholeIndexCutShortLosesNoWriteOfAnotherDevice) {
    // The server stops while the old journal's pieces go, after the whole index is in place:
    // the other device, which knew that journal, must not take what is left for it.
    const Files expected = {{"/a.txt", "a"},
                            {"/b1.txt", "b1"},
                            {"/b2.txt", "b2"},
                            {"/during.txt", "during"},
                            {"/b3.txt", "b3"}};
    for (const char* fault : {"DELE@1=exit", "DELE@2=exit", "DELE@3=exit"}) {
        SCOPED_TRACE(fault);
        fs::remove_all(vaultRoot());
        server->start();
        VaultStore first;
        VaultStore second;
        first.attach(key, sharedBackend());
        second.attach(key, sharedBackend());
        write(first, "/a.txt", "a");     // starts a journal
        write(second, "/b1.txt", "b1");  // merged and stored whole, with a new journal
        write(second, "/b2.txt", "b2");  // a piece of the journal that only it knows
        server->start({fault}, server->port());
        EXPECT_ANY_THROW(write(first, "/during.txt", "during"));  // merged and stored whole
        EXPECT_TRUE(server->waitForExit());
        server->start({}, server->port());
        write(second, "/b3.txt", "b3");
        EXPECT_EQ(contentOf(*openCrashedCopy()), expected);
        first.detach();
        second.detach();
        EXPECT_EQ(fullIndexFiles(), expected);
    }
}

TEST_F(FtpVaultJournalTest, TwoDevicesWithJournalsMergeTheirChanges) {
    VaultStore first;
    VaultStore second;
    first.attach(key, sharedBackend());
    second.attach(key, sharedBackend());
    write(first, "/one.txt", "from the first");
    write(second, "/two.txt", "from the second");
    write(first, "/same.txt", "the first's version");
    write(second, "/same.txt", "the second's version");
    ASSERT_TRUE(second.remove("/one.txt"));
    write(first, "/three.txt", "after catching up");

    // The later writer keeps its content at the path and the other's as a conflict copy.
    Files expected = {{"/two.txt", "from the second"},
                      {"/same.txt", "the second's version"},
                      {"/three.txt", "after catching up"}};
    Files seen = contentOf(first);
    ASSERT_EQ(seen.size(), 4u);
    const auto conflict = std::find_if(seen.begin(), seen.end(), [](const auto& file) {
        return file.first.starts_with("/same (conflict ");
    });
    ASSERT_NE(conflict, seen.end());
    EXPECT_EQ(conflict->second, "the first's version");
    expected[conflict->first] = conflict->second;
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(contentOf(*openCrashedCopy()), expected);

    // The first locks (the whole index stored, the journal removed) while the second writes on.
    first.detach();
    write(second, "/four.txt", "after the other's lock");
    expected["/four.txt"] = "after the other's lock";
    EXPECT_EQ(contentOf(second), expected);
    first.attach(key, sharedBackend());
    write(first, "/five.txt", "back again");
    write(second, "/six.txt", "still here");
    expected["/five.txt"] = "back again";
    expected["/six.txt"] = "still here";
    first.detach();
    second.detach();
    EXPECT_EQ(fullIndexFiles(), expected);
    EXPECT_THAT(namesIn(vaultRoot()), ::testing::ElementsAre("data", "metadata.json.enc"));
}

// Another device's journal names a blob that the full index does not: neither the check nor
// the orphan collection of a store that has not caught up takes it for unreferenced.
TEST_F(FtpVaultJournalTest, BlobsNamedOnlyByTheJournalAreNeitherUnreferencedNorCollected) {
    VaultStore reader;
    reader.attach(key, sharedBackend());
    VaultStore writer;
    writer.attach(key, sharedBackend());
    write(writer, "/x.txt", "only in the journal");
    const std::string uuid = writer.fileEntry("/x.txt")->uuid;
    const fs::path blob = vaultRoot() / "data" / uuid;
    fs::last_write_time(
        blob, fs::last_write_time(vaultRoot() / vaultlayout::kIndexName) - std::chrono::hours(25));

    const auto report = VaultCheck(*sharedBackend(), key).check();
    EXPECT_THAT(report.unreferencedBlobs, ::testing::IsEmpty());
    EXPECT_TRUE(report.healthy());
    EXPECT_EQ(reader.collectOrphans(), 0u);
    EXPECT_TRUE(fs::exists(blob));
}

}  // namespace
}  // namespace quillvex::testing
