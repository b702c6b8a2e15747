// An FTP vault under a flaky or failing server, and under two writers: whatever the server
// answers, no stored file is lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "FtpServerFixture.h"
#include "crypto/CryptoEngine.h"
#include "store/VaultStore.h"
#include "store/ftp/FtpError.h"
#include "support/ScriptedWriter.h"
#include "support/TwoWriters.h"
#include "vault/StoredVault.h"

namespace quillvex::testing {
namespace {

namespace fs = std::filesystem;

class FtpVaultSafetyTest : public FtpServerFixture {
  protected:
    std::shared_ptr<FtpStorageBackend> sharedBackend(const std::string& path,
                                                     std::chrono::seconds timeout) const {
        return std::make_shared<FtpStorageBackend>(server->settings(path), timeout, tempFolder);
    }

    /// A vault at `path` holding kFiles, written over a server without faults.
    void makeVault(const std::string& path) {
        server->start();
        VaultStore store;
        store.attach(key, sharedBackend(path, std::chrono::seconds(5)));
        for (const auto& [file, text] : kFiles) store.writeFile(file, toBytes(text));
    }

    /// Every item of the vault folder on the server, with its bytes.
    std::map<std::string, Bytes> storedItems(const std::string& path) const {
        std::map<std::string, Bytes> items;
        for (const auto& item : fs::recursive_directory_iterator(serverRoot / path)) {
            if (item.is_regular_file()) {
                items[fs::relative(item.path(), serverRoot / path).string()] =
                    readLocal(item.path());
            }
        }
        return items;
    }

    void expectEveryFile(VaultStore& store) {
        for (const auto& [file, text] : kFiles)
            EXPECT_EQ(store.readFile(file), toBytes(text)) << file;
    }

    const std::map<std::string, std::string> kFiles = {{"/a.txt", "alpha"}, {"/d/b.txt", "beta"}};
    CryptoEngine crypto;
    SecureBytes key = crypto.randomKey();
};

TEST_F(FtpVaultSafetyTest, IndexSituationsNeverCostABlob) {
    struct Situation {
        const char* name;
        std::vector<std::string> faults;
        bool removeIndex;
        bool opens;
        const char* message;  // part of the refusal
    };
    const std::vector<Situation> situations = {
        {"SIZE answered 450 once", {"SIZE@1=reply:450 Busy, try later"}, false, true, ""},
        {"RETR answered 450", {"RETR=reply:450 Busy, try later"}, false, false, "not opened"},
        {"time-out", {"RETR=silent"}, false, false, "not opened"},
        {"absent with blobs", {}, true, false, "quillvex-cli check --repair"},
    };
    int number = 0;
    for (const auto& situation : situations) {
        SCOPED_TRACE(situation.name);
        const std::string path = "vaults/case" + std::to_string(++number);
        makeVault(path);
        if (situation.removeIndex) fs::remove(serverRoot / path / "metadata.json.enc");
        const auto before = storedItems(path);
        server->start(situation.faults);

        const auto backend = sharedBackend(path, std::chrono::seconds(2));
        if (situation.faults.size() == 1 && situation.faults[0].starts_with("SIZE@1")) {
            // A busy answer is no answer: never "absent".
            EXPECT_THROW(backend->exists("metadata.json.enc"), FtpError);
        }
        VaultStore store;
        try {
            store.attach(key, backend);
            EXPECT_TRUE(situation.opens) << "the vault opened";
            expectEveryFile(store);
        } catch (const StorageError& error) {
            EXPECT_FALSE(situation.opens) << error.what();
            EXPECT_NE(std::string(error.what()).find(situation.message), std::string::npos)
                << error.what();
        }
        store.detach();
        EXPECT_EQ(storedItems(path), before);
    }
}

TEST_F(FtpVaultSafetyTest, ConnectionLostWhileReplacingTheIndexLeavesAnIndexToRead) {
    // A store of the whole index (as at a lock or when the journal is full): the server
    // refuses to rename over the index, so the old one is moved aside first; it then dies at
    // each step of that replace in turn.
    struct Step {
        const char* name;
        const char* fault;
    };
    const std::vector<Step> steps = {
        {"after moving the old index aside", "RNFR@3=exit"},
        {"at the first delete", "DELE@1=exit"},
    };
    int number = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string path = "vaults/replace" + std::to_string(++number);
        makeVault(path);
        server->start({"RNTO@1=reply:553 Cannot rename over an existing file", step.fault});
        {
            VaultStore store;
            store.attach(key, sharedBackend(path, std::chrono::seconds(2)));
            EXPECT_THROW(store.save(), StorageError);
            EXPECT_TRUE(server->waitForExit());
        }
        server->start();
        VaultStore reader;
        reader.attach(key, sharedBackend(path, std::chrono::seconds(2)));
        expectEveryFile(reader);
    }
}

// The backend of a writer in a process of its own; its arguments are the server's port, the and the
// local folder for downloads. vault's path on it, the local folder for downloads and, optionally,
// the time-out in seconds.
std::shared_ptr<StorageBackend> writerBackend(const test::ScenarioArgs& args) {
    return std::make_shared<FtpStorageBackend>(
        FtpTestServer::settingsAt(std::stoi(args.at(0)), args.at(1)),
        std::chrono::seconds(args.size() > 3 ? std::stoi(args.at(3)) : 5), fs::path(args.at(2)));
}

// One of the two writers.
const test::ScenarioRegistration kFtpWriterScenario(
    "ftp-writer", test::TwoWriters::writerScenario(writerBackend));

TEST_F(FtpVaultSafetyTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kFilesEach = 6;
    test::TwoWriters::run("ftp-writer", key,
                          {std::to_string(server->port()), "vaults/shared", tempFolder.string()},
                          kFilesEach);
    VaultStore store;
    store.attach(key, sharedBackend("vaults/shared", std::chrono::seconds(5)));
    test::TwoWriters::expectEverythingOfBoth(store, kFilesEach);
}

// A writer driven step by step.
const test::ScenarioRegistration kFtpScriptedWriter("ftp-scripted-writer",
                                                    test::ScriptedWriter::scenario(writerBackend));

// Two writers rename one file, each from its own view, and one deletes its name: the other
// name keeps the content, since no two entries share a sealed file.
TEST_F(FtpVaultSafetyTest, TwoRenamesOfOneFileThenADeleteKeepTheOtherName) {
    {
        VaultStore store;
        store.attach(key, sharedBackend("vaults/shared", std::chrono::seconds(5)));
        store.writeFile("/f1.jpg", toBytes("the photo"));
    }
    const test::ScenarioArgs args = {std::to_string(server->port()), "vaults/shared",
                                     tempFolder.string()};
    test::ScriptedWriter a("ftp-scripted-writer", key, args);
    test::ScriptedWriter b("ftp-scripted-writer", key, args);
    ASSERT_EQ(a.move("/f1.jpg", "/A-renamed.jpg"), "ok");
    ASSERT_EQ(b.move("/f1.jpg", "/B-renamed.jpg"), "ok");
    ASSERT_EQ(b.remove("/B-renamed.jpg"), "ok");
    EXPECT_EQ(a.read("/A-renamed.jpg"), "the photo");
    ASSERT_EQ(a.finish(), 0);
    ASSERT_EQ(b.finish(), 0);
    VaultStore reader;
    reader.attach(key, sharedBackend("vaults/shared", std::chrono::seconds(5)));
    EXPECT_EQ(reader.readFile("/A-renamed.jpg"), toBytes("the photo"));
    EXPECT_FALSE(reader.isFile("/B-renamed.jpg"));
    EXPECT_FALSE(reader.isFile("/f1.jpg"));
}

// On a slow server (every reply late, each within the time-out) a holder works under the index
// lock for longer than two time-outs: it renews its lease meanwhile, so a waiting store takes
// the lock only once the holder has let go of it, never from under it. A server that cannot
// list the lock folder sees the renewals in the lease file.
TEST_F(FtpVaultSafetyTest, ASlowHolderKeepsTheIndexLockUntilItLetsGo) {
    for (const bool listsFolders : {true, false}) {
        SCOPED_TRACE(listsFolders ? "with MLSD" : "without MLSD");
        // Without MLSD a renewal reads and rewrites the lease, two logins: at 50 ms a reply
        // the renewals alone would keep this one-thread server busy past the time-out.
        std::vector<std::string> faults = {listsFolders ? "*=delay:0.05" : "*=delay:0.01"};
        if (!listsFolders) faults.emplace_back("MLSD=reply:500 Unknown command");
        server->start(faults);
        const std::string path = std::string("vaults/lease-") + (listsFolders ? "l" : "u");
        const auto holder = sharedBackend(path, std::chrono::seconds(1));
        const auto waiter = sharedBackend(path, std::chrono::seconds(1));
        holder->prepare();
        auto held = holder->lockIndex();
        std::atomic<bool> letGo = false;
        std::atomic<bool> takenFromHolder = false;
        std::string waitFailed;
        std::thread waiting([&] {
            try {
                const auto lock = waiter->lockIndex();
                if (!letGo) takenFromHolder = true;
            } catch (const std::exception& e) {
                waitFailed = e.what();
            }
        });
        // The holder's work: six time-outs, long enough for a waiter to find the lock stale
        // twice over if the holder did not renew it.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        EXPECT_NO_THROW(held->confirmHeld());
        letGo = true;
        held.reset();
        waiting.join();
        EXPECT_FALSE(takenFromHolder);
        EXPECT_EQ(waitFailed, "");
    }
}

// A holder whose lock another writer takes over while it works (its renewals too slow to be
// seen) finds out before it stores: the write is refused with a message that says so, and
// nothing of it is stored. Where the server lists folders, the other writer's name replaces
// the holder's inside the lock; where it does not, the other writer's lease replaces its own.
TEST_F(FtpVaultSafetyTest, AHolderWhoseLockWasTakenOverStoresNothing) {
    struct Server {
        const char* name;
        std::vector<std::string> faults;
        bool listsFolders;
    };
    const std::vector<Server> situations = {
        {"with MLSD", {"*=delay:0.05"}, true},
        {"without MLSD", {"*=delay:0.01", "MLSD=reply:500 Unknown command"}, false},
    };
    for (const auto& situation : situations) {
        SCOPED_TRACE(situation.name);
        const std::string path =
            std::string("vaults/taken-") + (situation.listsFolders ? "l" : "u");
        makeVault(path);
        server->start(situation.faults);
        VaultStore store;
        store.attach(key, sharedBackend(path, std::chrono::seconds(2)));
        server->clearCommands();
        const fs::path lock = serverRoot / path / FtpStorageBackend::kIndexLockName;
        std::atomic<bool> done = false;
        std::thread otherWriter([&] {
            // Takes the lock over as soon as the holder has found its name alone in it: a
            // command has followed the listing after it added its name.
            const auto listed = [&] {
                const auto commands = server->commands();
                const auto named = std::find_if(commands.begin(), commands.end(), [](auto& c) {
                    return c.starts_with("MKD metadata.json.enc.lock/");
                });
                const auto listing = std::find_if(named, commands.end(),
                                                  [](auto& c) { return c.starts_with("MLSD"); });
                return listing != commands.end() && listing + 1 != commands.end();
            };
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!done && std::chrono::steady_clock::now() < deadline) {
                std::error_code error;
                if (situation.listsFolders && fs::exists(lock) && !fs::is_empty(lock, error) &&
                    listed()) {
                    for (const auto& name : fs::directory_iterator(lock)) fs::remove_all(name);
                    fs::create_directory(lock / "another-writer");
                    return;
                }
                if (!situation.listsFolders && fs::exists(lock / FtpStorageBackend::kLeaseName)) {
                    writeLocal(lock / FtpStorageBackend::kLeaseName, toBytes("another-writer"));
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        try {
            store.writeFile("/taken.txt", toBytes("taken"));
            ADD_FAILURE() << "the write was acknowledged without the lock";
        } catch (const StorageError& e) {
            EXPECT_NE(std::string(e.what()).find("took the vault index lock over"),
                      std::string::npos)
                << e.what();
        }
        done = true;
        otherWriter.join();
        EXPECT_FALSE(store.isFile("/taken.txt"));
        // The other writer's lock is left to it.
        EXPECT_TRUE(fs::exists(situation.listsFolders ? lock / "another-writer"
                                                      : lock / FtpStorageBackend::kLeaseName));
        fs::remove_all(lock);
        store.detach();
        VaultStore reader;
        reader.attach(key, sharedBackend(path, std::chrono::seconds(5)));
        EXPECT_FALSE(reader.isFile("/taken.txt"));
        expectEveryFile(reader);
    }
}

// A server that refuses to make the lock folder: the store pauses between attempts, gives up
// after a few with a message that says so, and changes nothing.
TEST_F(FtpVaultSafetyTest, ARefusedLockFolderEndsInAClearErrorAfterAFewPausedAttempts) {
    VaultStore store;
    store.attach(key, sharedBackend("vaults/refused", std::chrono::seconds(2)));
    store.writeFile("/kept.txt", toBytes("kept"));
    store.detach();
    server->start({std::string("MKD=reply:550 Permission denied")});
    store.attach(key, sharedBackend("vaults/refused", std::chrono::seconds(2)));
    server->clearCommands();
    const auto started = std::chrono::steady_clock::now();
    try {
        store.writeFile("/refused.txt", toBytes("refused"));
        ADD_FAILURE() << "the write was acknowledged without the lock";
    } catch (const StorageError& e) {
        EXPECT_NE(std::string(e.what()).find("refused to make the index lock"), std::string::npos)
            << e.what();
    }
    const auto commands = server->commands();
    const auto makes = std::count_if(commands.begin(), commands.end(), [](const std::string& c) {
        return c.starts_with("MKD metadata.json.enc.lock");
    });
    EXPECT_GE(makes, 2);
    EXPECT_LE(makes, 10);
    // Paused between attempts rather than hammering the server.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    store.detach();
    server->start();
    VaultStore reader;
    reader.attach(key, sharedBackend("vaults/refused", std::chrono::seconds(2)));
    EXPECT_EQ(reader.readFile("/kept.txt"), toBytes("kept"));
    EXPECT_FALSE(reader.isFile("/refused.txt"));
}

// A lock its holder never released is taken over by the stores waiting for it, one at a time:
// stores that all find it stale at once must not all believe they hold it, nor may a store
// that has waited long behind others break the lock of one that holds it right now.
TEST_F(FtpVaultSafetyTest, AStaleIndexLockIsTakenOverByOneStoreAtATime) {
    struct Leftover {
        const char* name;
        bool holderInside;  // a store of this kind died holding it; else one died making it
        bool listsFolders;  // else the server refuses MLSD, and the holder left its lease
    };
    for (const Leftover leftover : {Leftover{"a holder's lock", true, true},
                                    {"an empty lock", false, true},
                                    {"a holder's lease, on a server without MLSD", true, false}}) {
        SCOPED_TRACE(leftover.name);
        if (!leftover.listsFolders) server->start({"MLSD=reply:500 Unknown command"});
        const std::string path = std::string("vaults/") + (leftover.holderInside ? "h" : "e") +
                                 (leftover.listsFolders ? "" : "u");
        const fs::path lock = serverRoot / path / FtpStorageBackend::kIndexLockName;
        fs::create_directories(
            leftover.holderInside && leftover.listsFolders ? lock / "a-store-that-died" : lock);
        if (!leftover.listsFolders) {
            writeLocal(lock / FtpStorageBackend::kLeaseName, toBytes("a-store-that-died"));
        }

        constexpr int kStores = 4;
        constexpr int kTurnsEach = 2;
        std::atomic<int> holding{0};
        std::atomic<int> mostAtOnce{0};
        std::atomic<int> turns{0};
        std::vector<std::thread> stores;
        for (int s = 0; s < kStores; ++s) {
            stores.emplace_back([&, backend = sharedBackend(path, std::chrono::seconds(1))] {
                for (int turn = 0; turn < kTurnsEach; ++turn) {
                    try {
                        const auto held = backend->lockIndex();
                        const int now = ++holding;
                        int most = mostAtOnce;
                        while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(500));
                        --holding;
                        ++turns;
                    } catch (const std::exception& e) {
                        ADD_FAILURE() << e.what();
                    }
                }
            });
        }
        for (auto& store : stores) store.join();
        EXPECT_EQ(mostAtOnce, 1);
        EXPECT_EQ(turns, kStores * kTurnsEach);
        EXPECT_FALSE(fs::exists(lock)) << "the last holder removes it";
    }
}

// Replacing a vault removes every item of the old one, the index lock a store left and the
// aside copy of an interrupted index replace among them, so nothing of it lingers beside the
// new vault.
TEST_F(FtpVaultSafetyTest, ErasingAVaultLeavesNothingOfIt) {
    makeVault("vaults/old");
    const fs::path root = serverRoot / "vaults" / "old";
    writeLocal(root / "metadata.json.enc.aside", toBytes("an index kept aside"));
    writeLocal(root / "metadata.json.enc.part-0123456789abcdef", toBytes("cut off"));
    fs::create_directories(root / FtpStorageBackend::kIndexLockName / "a-store-that-died");
    writeLocal(root / "notes.txt", toBytes("not the vault's"));
    writeLocal(root / FtpStorageBackend::kJournalFolderName / "0000000000", toBytes("journal"));
    writeLocal(root / FtpStorageBackend::kJournalFolderName / "0000000001", toBytes("record"));

    const auto storage = sharedBackend("vaults/old", std::chrono::seconds(1));
    StoredVault(*storage).erase();

    EXPECT_EQ(namesIn(root), (std::vector<std::string>{"data", "notes.txt"}));
    EXPECT_EQ(namesIn(root / "data"), std::vector<std::string>{});
    EXPECT_FALSE(StoredVault(*storage).holdsFiles());
}

}  // namespace
}  // namespace quillvex::testing
