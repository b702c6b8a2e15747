// Several writers on one vault, each from its own older view: no two entries share a sealed
// file, no entry is left that cannot be read, and nothing acknowledged is lost, however many
// stores come between.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <random>
#include <set>

#include "StoreTestSupport.h"
#include "support/ScriptedWriter.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::ScriptedWriter;

class VaultStoreWritersTest : public ::testing::Test, protected test::VaultFixture {
  protected:
    /// The vault at rest holding `files` (path and text).
    void storeAndDetach(const std::map<std::string, std::string>& files) {
        for (const auto& [path, text] : files) store.writeFile(path, bytesOf(text));
        store.detach();
    }
    /// Another store attached to the vault, as a second program or device, named `writer`.
    std::unique_ptr<VaultStore> attachedStore(const std::string& writer = {}) {
        auto other = std::make_unique<VaultStore>();
        if (!writer.empty()) other->setWriterName(writer);
        other->attach(key, std::make_shared<LocalStorageBackend>(root()));
        return other;
    }
    ScriptedWriter writer() {
        return ScriptedWriter("local-scripted-writer", key, {root().string()});
    }

    /// The text of every file of the vault as a fresh store reads it, by path; fails the test
    /// for an entry that cannot be read or whose sealed file another entry names too.
    std::map<std::string, std::string> everyFile() {
        const auto reader = reopen();
        std::map<std::string, std::string> files;
        std::map<std::string, std::string> holderOf;
        const VaultIndex index = reader->indexSnapshot();
        for (const auto& [path, entry] : index.files()) {
            const auto [other, fresh] = holderOf.emplace(entry.uuid, std::string(path));
            EXPECT_TRUE(fresh) << path << " shares its sealed file with " << other->second;
            const auto bytes = reader->readFile(path);
            EXPECT_TRUE(bytes.has_value()) << path << " is listed but cannot be read";
            if (bytes) files[std::string(path)] = std::string(bytes->begin(), bytes->end());
        }
        return files;
    }
};

// One of the writers; its argument is the vault's folder.
const test::ScenarioRegistration kLocalScriptedWriter(
    "local-scripted-writer", ScriptedWriter::scenario([](const test::ScenarioArgs& args) {
        return std::make_shared<LocalStorageBackend>(fs::path(args.at(0)));
    }));

TEST_F(VaultStoreWritersTest, TwoRenamesOfOneFileThenADeleteKeepTheOtherName) {
    storeAndDetach({{"/f1.jpg", "the photo"}});
    ScriptedWriter a = writer();
    ScriptedWriter b = writer();
    ASSERT_EQ(a.move("/f1.jpg", "/A-renamed.jpg"), "ok");
    ASSERT_EQ(b.move("/f1.jpg", "/B-renamed.jpg"), "ok");
    ASSERT_EQ(b.remove("/B-renamed.jpg"), "ok");
    EXPECT_EQ(b.read("/A-renamed.jpg"), "the photo");
    EXPECT_EQ(a.read("/A-renamed.jpg"), "the photo");
    ASSERT_EQ(a.finish(), 0);
    ASSERT_EQ(b.finish(), 0);
    EXPECT_EQ(everyFile(), (std::map<std::string, std::string>{{"/A-renamed.jpg", "the photo"}}));
}

// The second writer moves a file whose content the first one has replaced or deleted since
// the second read the index: what the second lists can be read, and the first's change holds.
TEST_F(VaultStoreWritersTest, AMoveOnAnOlderViewNeverLeavesAnUnreadableEntry) {
    struct Case {
        const char* name;
        std::function<std::string(ScriptedWriter&)> first;
        std::map<std::string, std::string> expected;
    };
    const std::vector<Case> cases = {
        {"overwritten",
         [](ScriptedWriter& w) { return w.put("/f1.txt", "rewritten"); },
         {{"/f1.txt", "rewritten"}, {"/other.txt", "other"}}},
        {"deleted",
         [](ScriptedWriter& w) { return w.remove("/f1.txt"); },
         {{"/other.txt", "other"}}},
        {"moved",
         [](ScriptedWriter& w) { return w.move("/f1.txt", "/there.txt"); },
         {{"/there.txt", "first"}, {"/here.txt", "first"}, {"/other.txt", "other"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.detach();
        for (const auto& name : blobNames()) fs::remove(root() / "data" / name);
        fs::remove(indexFile());
        fs::remove(journalFile());
        attach();
        storeAndDetach({{"/f1.txt", "first"}, {"/other.txt", "other"}});
        ScriptedWriter a = writer();
        ScriptedWriter b = writer();
        ASSERT_EQ(c.first(a), "ok");
        ASSERT_EQ(b.move("/f1.txt", "/here.txt"), "ok");
        ASSERT_EQ(a.finish(), 0);
        ASSERT_EQ(b.finish(), 0);
        EXPECT_EQ(everyFile(), c.expected);
    }
}

// Both write one file from the same view: the second keeps its content at the path and the
// first's in a conflict copy that names the first writer.
TEST_F(VaultStoreWritersTest, AConflictCopyNamesTheWriterItCameFrom) {
    storeAndDetach({{"/both.txt", "before"}});
    VaultStore laptop;
    laptop.setWriterName("laptop");
    laptop.attach(key, std::make_shared<LocalStorageBackend>(root()));
    VaultStore desktop;
    desktop.setWriterName("desktop");
    desktop.attach(key, std::make_shared<LocalStorageBackend>(root()));
    laptop.writeFile("/both.txt", bytesOf("from the laptop"));
    desktop.writeFile("/both.txt", bytesOf("from the desktop"));
    EXPECT_EQ(desktop.fileEntry("/both.txt")->writer, "desktop");
    laptop.detach();
    desktop.detach();
    std::map<std::string, std::string> copies;
    for (const auto& [path, text] : everyFile()) {
        copies[path.starts_with("/both (conflict laptop ") ? "copy" : path] = text;
    }
    EXPECT_EQ(copies, (std::map<std::string, std::string>{{"/both.txt", "from the desktop"},
                                                          {"copy", "from the laptop"}}));
}

// The first writer stores the whole index more often than an index keeps ancestors while the
// second stays attached: the second's next store still sees what the first moved and deleted.
TEST_F(VaultStoreWritersTest, AWriterAttachedAcrossManyStoresBringsNothingBack) {
    store.makeDirectory("/old folder");
    storeAndDetach({{"/keep.txt", "keep"}, {"/moved.txt", "moved"}, {"/deleted.txt", "deleted"}});
    VaultStore first;
    first.attach(key, std::make_shared<LocalStorageBackend>(root()));
    VaultStore second;
    second.attach(key, std::make_shared<LocalStorageBackend>(root()));
    ASSERT_TRUE(first.move("/moved.txt", "/elsewhere.txt"));
    ASSERT_TRUE(first.remove("/deleted.txt"));
    ASSERT_TRUE(first.remove("/old folder"));
    for (std::size_t i = 0; i < VaultIndex::kAncestorsKept + 6; ++i) first.save();

    second.writeFile("/second.txt", bytesOf("second"));
    ASSERT_TRUE(second.remove("/second.txt"));
    first.detach();
    second.detach();
    EXPECT_EQ(everyFile(), (std::map<std::string, std::string>{{"/keep.txt", "keep"},
                                                               {"/elsewhere.txt", "moved"}}));
    EXPECT_FALSE(reopen()->isDirectory("/old folder"));
}

// As above, but the sealed files the first writer removed are still there (their removal
// failed, or they wait out the retention): what was deleted or replaced there stays so.
TEST_F(VaultStoreWritersTest, ARemovedFileWhoseSealedFileStaysDoesNotComeBackAfterManyStores) {
    storeAndDetach({{"/keep.txt", "keep"},
                    {"/deleted.txt", "deleted"},
                    {"/overwritten.txt", "old"},
                    {"/moved.txt", "moved"}});
    const fs::path aside = dir.path() / "aside";
    fs::create_directory(aside);
    for (const auto& name : blobNames()) fs::copy_file(root() / "data" / name, aside / name);
    const auto first = attachedStore();
    const auto second = attachedStore();
    ASSERT_TRUE(first->remove("/deleted.txt"));
    first->writeFile("/overwritten.txt", bytesOf("new"));
    ASSERT_TRUE(first->move("/moved.txt", "/elsewhere.txt"));
    for (std::size_t i = 0; i < VaultIndex::kAncestorsKept + 6; ++i) first->save();
    for (const auto& entry : fs::directory_iterator(aside)) {
        const fs::path back = root() / "data" / entry.path().filename();
        if (!fs::exists(back)) fs::copy_file(entry.path(), back);
    }

    second->writeFile("/second.txt", bytesOf("second"));
    first->detach();
    second->detach();
    EXPECT_EQ(everyFile(), (std::map<std::string, std::string>{{"/keep.txt", "keep"},
                                                               {"/overwritten.txt", "new"},
                                                               {"/elsewhere.txt", "moved"},
                                                               {"/second.txt", "second"}}));
}

// Each removal is stored with its writer, in the journal record of its change and then in the
// whole index, and dropped from the index once older than its lifetime.
TEST_F(VaultStoreWritersTest, RemovalsAreStoredWithTheirWriterUntilTheirLifetimeEnds) {
    store.detach();
    const auto laptop = attachedStore("laptop");
    laptop->writeFile("/deleted.txt", bytesOf("deleted"));
    laptop->writeFile("/overwritten.txt", bytesOf("old"));
    laptop->makeDirectory("/folder");
    laptop->save();
    const std::string deleted = laptop->fileEntry("/deleted.txt")->uuid;
    const std::string overwritten = laptop->fileEntry("/overwritten.txt")->uuid;
    ASSERT_TRUE(laptop->remove("/deleted.txt"));
    laptop->writeFile("/overwritten.txt", bytesOf("new"));
    ASSERT_TRUE(laptop->remove("/folder"));
    const auto expectNoted = [&](const VaultIndex& index) {
        const auto* removal = index.removals().file("/deleted.txt", deleted);
        ASSERT_NE(removal, nullptr);
        EXPECT_EQ(removal->writer, "laptop");
        EXPECT_NE(index.removals().file("/overwritten.txt", overwritten), nullptr);
        EXPECT_NE(index.removals().folder("/folder"), nullptr);
    };
    expectNoted(storedIndex());
    EXPECT_TRUE(fullIndex().removals().empty());
    laptop->save();
    expectNoted(fullIndex());
    laptop->detach();

    // The same vault a lifetime and an hour later: its removals are past it.
    VaultIndex aged = fullIndex();
    RemovalHistory older;
    for (const auto& [key, removal] : aged.removals().files()) {
        older.noteFile(key.first, key.second,
                       {removal.at - RemovalHistory::kLifetime - std::chrono::hours(1), "laptop"});
    }
    aged.removals() = older;
    aged.removals().noteFolder("/recent", RemovalHistory::now("desktop"));
    const std::string text = VaultIndexCodec::encode(aged);
    LocalStorageBackend(root()).write("metadata.json.enc", crypto.seal(text, key));
    attach();
    store.writeFile("/new.txt", bytesOf("new"));
    store.save();
    EXPECT_TRUE(fullIndex().removals().files().empty());
    EXPECT_NE(fullIndex().removals().folder("/recent"), nullptr);
}

// The sealed file a delete left unreferenced goes while no other writer can store: a move of
// that file made on an older view and stored at that moment never names a deleted file.
TEST_F(VaultStoreWritersTest, AMoveStoredWhileADeletedFileGoesIsNeverLeftUnreadable) {
    store.writeFile("/f.txt", bytesOf("content"));
    store.save();
    const auto other = attachedStore();
    std::future<bool> moved;
    backend->beforeRemove = [&](const std::string& path) {
        if (!path.starts_with("data/") || moved.valid()) return;
        moved = std::async(std::launch::async, [&] { return other->move("/f.txt", "/g.txt"); });
        // Given the time to store unless it has to wait for this store to finish.
        moved.wait_for(std::chrono::seconds(2));
    };
    ASSERT_TRUE(store.remove("/f.txt"));
    backend->beforeRemove = nullptr;
    ASSERT_TRUE(moved.valid());
    moved.get();
    other->detach();
    store.detach();
    EXPECT_EQ(everyFile(), (std::map<std::string, std::string>{}));
}

// A sealed file left unreferenced here goes only while no entry names it: not when another
// writer's stored move names it (merged in before this store), nor when an index stored by an
// earlier version names it twice.
TEST_F(VaultStoreWritersTest, ARemovedFileStillNamedElsewhereKeepsItsSealedFile) {
    // Moved there, then deleted here from the older view: the content stays at its new name.
    storeAndDetach({{"/f.txt", "content"}});
    const auto here = attachedStore();
    const auto there = attachedStore();
    ASSERT_TRUE(there->move("/f.txt", "/g.txt"));
    ASSERT_TRUE(here->remove("/f.txt"));
    here->detach();
    there->detach();
    EXPECT_EQ(everyFile(), (std::map<std::string, std::string>{{"/g.txt", "content"}}));

    // Two entries of an earlier version's index share one sealed file: deleting one name
    // leaves the other readable.
    attach();
    store.writeFile("/a.txt", bytesOf("shared"));
    store.detach();
    VaultIndex shared = fullIndex();
    shared.putFile("/b.txt", *shared.findFile("/a.txt"));
    LocalStorageBackend(root()).write("metadata.json.enc",
                                      crypto.seal(VaultIndexCodec::encode(shared), key));
    attach();
    ASSERT_TRUE(store.remove("/a.txt"));
    store.detach();
    const auto reader = reopen();
    EXPECT_EQ(reader->readFile("/b.txt"), bytesOf("shared"));
}

// Three writers, each from its own view, on a few shared paths. Every content a writer was
// told is stored stays readable under some name unless a writer that saw it there replaced or
// deleted it; no entry is unreadable or shares its sealed file.
TEST_F(VaultStoreWritersTest, ThreeWritersAtRandomLoseNothingAcknowledged) {
    store.detach();
    const std::vector<std::string> paths = {"/p0.txt", "/p1.txt", "/p2.txt", "/p3.txt"};
    std::vector<ScriptedWriter> writers;
    for (int w = 0; w < 3; ++w) writers.push_back(writer());
    std::mt19937 random(39);
    const auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    std::set<std::string> alive;  // acknowledged and not replaced or deleted by one that saw it
    int written = 0;
    // An acknowledged step replaces what the writer saw at the path it writes to.
    const auto step = [&](ScriptedWriter& w, const std::string& path, const auto& operation) {
        const auto seen = w.read(path);
        const bool acknowledged = operation() == "ok";
        if (acknowledged && seen) alive.erase(*seen);
        return acknowledged;
    };
    for (int round = 0; round < 80; ++round) {
        ScriptedWriter& w = writers[pick(writers.size())];
        const std::string& path = paths[pick(paths.size())];
        const std::string& other = paths[pick(paths.size())];
        const int kind = static_cast<int>(pick(5));
        if (kind >= 3 && other == path) continue;
        if (kind <= 1) {
            const std::string text = "content " + std::to_string(++written);
            if (step(w, path, [&] { return w.put(path, text); })) alive.insert(text);
        } else if (kind == 2) {
            step(w, path, [&] { return w.remove(path); });
        } else if (kind == 3) {
            step(w, other, [&] { return w.move(path, other); });
        } else {
            step(w, other, [&] { return w.copy(path, other); });
        }
    }
    for (auto& w : writers) ASSERT_EQ(w.finish(), 0);
    std::set<std::string> readable;
    for (const auto& [path, text] : everyFile()) readable.insert(text);
    for (const auto& text : alive) EXPECT_TRUE(readable.contains(text)) << text << " is lost";
}

}  // namespace
}  // namespace quillvex
