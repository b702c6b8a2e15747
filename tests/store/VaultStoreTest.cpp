/*
 * Runs the vault store against a local folder and compares three views that must agree: the index
 * in memory, the index stored on disk and the blobs in the data folder. The fixture hands over a
 * store already attached to a new vault, and expectConsistent compares the views after a change.
 * Later tests damage the stored index, or set hooks on the backend that make writes, flushes or
 * removals fail, and check what is reported and what is left. One order runs through them: a blob
 * is written and its folder flushed before an index names it, and deleted only after an index
 * without it is stored.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "StoreTestSupport.h"
#include "platform/AtomicFile.h"
#include "store/VaultStore.h"
#include "store/index/IsoTimestamp.h"
#include "store/index/Uuid.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::directoryPaths;
using test::filePaths;
using Paths = std::vector<std::string>;

class VaultStoreTest : public ::testing::Test, protected test::VaultFixture {
  protected:
    // The entry is dereferenced unchecked, so the path must name a file.
    std::string uuidOf(const std::string& path) const { return store.fileEntry(path)->uuid; }
    // For a missing file value() throws, which fails the test instead of comparing against
    // nothing.
    Bytes readText(const std::string& path) { return store.readFile(path).value(); }

    /// The stored index equals the one in memory, and the blobs are exactly those it refers to.
    void expectConsistent() {
        const VaultIndex memory = store.indexSnapshot();
        const VaultIndex stored = storedIndex();
        // The paths are compared as lists, so a different order fails as well as a different set.
        EXPECT_EQ(filePaths(stored), filePaths(memory));
        EXPECT_EQ(directoryPaths(stored), directoryPaths(memory));
        // Equality works both ways: it catches a blob that no entry names and an entry whose blob
        // is missing. A test that expects a leftover blob therefore cannot use this check.
        EXPECT_EQ(blobNames(), referencedBlobs(stored));
    }
};

TEST_F(VaultStoreTest, NewVaultGetsAFreshStoredIndexAndNothingElse) {
    const VaultIndex stored = storedIndex();
    EXPECT_TRUE(stored.files().empty());
    EXPECT_TRUE(stored.directories().empty());
    EXPECT_EQ(stored.version(), "1");
    EXPECT_FALSE(stored.lineage().revision.empty());
    // No journal yet: metadata.journal.enc appears with the first change.
    EXPECT_EQ(rootItems(), (std::set<std::string>{"data", "metadata.json.enc"}));
    EXPECT_TRUE(store.listChildren("/").empty());
    // The root counts as a directory although the index does not list it.
    EXPECT_TRUE(store.isDirectory("/"));
}

TEST_F(VaultStoreTest, WriteSealsContentAndListsParentsInOrder) {
    const auto before = std::chrono::system_clock::now();
    store.writeFile("/a/b/c.txt", bytesOf("hello vault"));

    // Missing parents are added from the top down, and the root is left out.
    EXPECT_EQ(directoryPaths(store.indexSnapshot()), (Paths{"/a", "/a/b"}));
    const FileEntry entry = *store.fileEntry("/a/b/c.txt");
    EXPECT_TRUE(Uuid::isCanonical(entry.uuid));
    EXPECT_EQ(entry.size, 11u);
    // The stored time is text and may be coarser than the clock, so the parsed value can fall just
    // short of the time taken before the write. One microsecond covers that.
    EXPECT_GE(parseIsoTimestamp(*entry.lastModified).value() + std::chrono::microseconds(1),
              before);
    EXPECT_EQ(readText("/a/b/c.txt"), bytesOf("hello vault"));

    // On disk only sealed bytes, under a name that says nothing about the file.
    const Bytes blob = this->blob(entry.uuid);
    EXPECT_EQ(blob.size(), ChunkedBlobLayout::sealedLength(11, 65536));
    EXPECT_EQ(opened(entry.uuid), bytesOf("hello vault"));
    EXPECT_EQ(toString(blob).find("hello"), std::string::npos);
    // The change went into a journal beside the full index, so the stored state is now spread over
    // two files.
    EXPECT_EQ(rootItems(),
              (std::set<std::string>{"data", "metadata.json.enc", "metadata.journal.enc"}));
    expectConsistent();
}

TEST_F(VaultStoreTest, RewriteGetsANewBlobAndUpdatesSizeAndTime) {
    store.writeFile("/f", bytesOf("first version"));
    // The entry is copied out, because the rewrite below replaces the one in the index.
    const FileEntry first = *store.fileEntry("/f");
    store.writeFile("/f", bytesOf("2nd"));
    const FileEntry second = *store.fileEntry("/f");
    // A rewrite does not touch the old blob in place, so until the new index is stored the old one
    // still names complete content.
    EXPECT_NE(second.uuid, first.uuid);
    EXPECT_EQ(second.size, 3u);
    // Two writes can fall on the same clock reading, hence not strictly later.
    EXPECT_GE(second.modifiedTime(), first.modifiedTime());
    EXPECT_FALSE(blobNames().contains(first.uuid));  // gone once the index no longer names it
    EXPECT_EQ(readText("/f"), bytesOf("2nd"));
    EXPECT_EQ(blobNames().size(), 1u);
    expectConsistent();
}

TEST_F(VaultStoreTest, EmptyFileRoundTrips) {
    store.writeFile("/empty", {});
    EXPECT_EQ(store.fileEntry("/empty")->size, 0u);
    // Empty content is a value; nullopt would mean that there is no such file.
    EXPECT_EQ(store.readFile("/empty"), Bytes{});
}

TEST_F(VaultStoreTest, MakeDirectoryAddsOnlyThePathAndRefusesExisting) {
    EXPECT_TRUE(store.makeDirectory("/x/y"));
    EXPECT_EQ(directoryPaths(store.indexSnapshot()), (Paths{"/x/y"}));
    // Only the path itself is listed: unlike writeFile, makeDirectory does not add the parents.
    EXPECT_FALSE(store.isDirectory("/x"));
    EXPECT_FALSE(store.makeDirectory("/x/y"));
    // The root exists from the start, so making it gives false like any other existing directory.
    EXPECT_FALSE(store.makeDirectory("/"));
    EXPECT_EQ(directoryPaths(storedIndex()), (Paths{"/x/y"}));
}

TEST_F(VaultStoreTest, RemoveDirectoryTakesEverythingBelowAndSparesSiblings) {
    store.writeFile("/a/one", bytesOf("1"));
    store.writeFile("/a/sub/two", bytesOf("2"));
    ASSERT_TRUE(store.makeDirectory("/a/empty"));
    // "/ab" and "/a.txt" start with the text "/a" but do not lie below it. A removal that matched
    // the bare prefix, without the slash, would take them too.
    store.writeFile("/ab/three", bytesOf("3"));
    store.writeFile("/a.txt", bytesOf("4"));
    const std::string keptUuid = uuidOf("/ab/three");

    EXPECT_TRUE(store.remove("/a"));
    EXPECT_EQ(filePaths(store.indexSnapshot()), (Paths{"/ab/three", "/a.txt"}));
    // "/a", "/a/sub" and the empty "/a/empty" are gone; "/ab" was listed as the parent of
    // "/ab/three".
    EXPECT_EQ(directoryPaths(store.indexSnapshot()), (Paths{"/ab"}));
    EXPECT_TRUE(blobNames().count(keptUuid));
    expectConsistent();
}

TEST_F(VaultStoreTest, RemoveMoveAndCopyOfNothingIsNotFound) {
    store.writeFile("/kept", bytesOf("k"));
    // The whole text is compared, so a call that finds nothing must not alter any part of the
    // index, not just the paths.
    const std::string before = storedIndexText();
    EXPECT_FALSE(store.remove("/nothing"));
    // The root cannot be removed, and asking for it reads as not found rather than as an error.
    EXPECT_FALSE(store.remove("/"));
    EXPECT_FALSE(store.move("/nothing", "/else"));
    EXPECT_FALSE(store.copy("/nothing", "/else"));
    EXPECT_EQ(storedIndexText(), before);
}

TEST_F(VaultStoreTest, MoveFileKeepsItsEntryAndBlob) {
    store.writeFile("/docs/report.txt", bytesOf("report"));
    const FileEntry entry = *store.fileEntry("/docs/report.txt");
    const Bytes sealed = blob(entry.uuid);

    EXPECT_TRUE(store.move("/docs/report.txt", "/archive/2024/report.txt"));
    EXPECT_FALSE(store.isFile("/docs/report.txt"));
    // The entry stays equal as a whole, size and time included: a move changes the path and leaves
    // the content alone.
    EXPECT_EQ(store.fileEntry("/archive/2024/report.txt"), entry);
    EXPECT_EQ(blob(entry.uuid), sealed);
    // "/docs" stays listed although it is now empty, and the new parents follow it, outer before
    // inner.
    EXPECT_EQ(directoryPaths(store.indexSnapshot()), (Paths{"/docs", "/archive", "/archive/2024"}));
    expectConsistent();
}

TEST_F(VaultStoreTest, MoveAndCopyOverAFileDeleteTheReplacedBlob) {
    for (const bool isMove : {true, false}) {
        SCOPED_TRACE(isMove ? "move" : "copy");
        store.writeFile("/source", bytesOf("new"));
        store.writeFile("/target", bytesOf("old"));
        // The uuid is noted first, since after the operation no entry leads to the replaced blob.
        const std::string replaced = uuidOf("/target");
        EXPECT_TRUE(isMove ? store.move("/source", "/target") : store.copy("/source", "/target"));
        EXPECT_EQ(readText("/target"), bytesOf("new"));
        EXPECT_FALSE(blobNames().count(replaced));
        expectConsistent();
        // Clears the paths for the second round. After the move "/source" is already gone and this
        // remove just returns false.
        store.remove("/source");
        store.remove("/target");
    }
}

TEST_F(VaultStoreTest, MoveDirectoryCarriesTreeAndListsMergedDirectoriesOnce) {
    store.writeFile("/src/a.txt", bytesOf("a"));
    store.writeFile("/src/sub/b.txt", bytesOf("b"));
    ASSERT_TRUE(store.makeDirectory("/dst"));
    ASSERT_TRUE(store.makeDirectory("/dst/sub"));
    const std::string uuidB = uuidOf("/src/sub/b.txt");

    // An existing target directory is merged into: "/src/a.txt" becomes "/dst/a.txt", not
    // "/dst/src/a.txt".
    EXPECT_TRUE(store.move("/src", "/dst"));
    EXPECT_EQ(filePaths(store.indexSnapshot()), (Paths{"/dst/a.txt", "/dst/sub/b.txt"}));
    // "/src/sub" lands on the listed "/dst/sub", and the two become one entry.
    EXPECT_EQ(directoryPaths(store.indexSnapshot()), (Paths{"/dst", "/dst/sub"}));
    EXPECT_EQ(uuidOf("/dst/sub/b.txt"), uuidB);
    EXPECT_EQ(readText("/dst/sub/b.txt"), bytesOf("b"));
    expectConsistent();
}

TEST_F(VaultStoreTest, CopyFileGivesNewUuidAndByteIdenticalBlob) {
    store.writeFile("/orig.bin", bytesOf("payload"));
    const FileEntry source = *store.fileEntry("/orig.bin");

    EXPECT_TRUE(store.copy("/orig.bin", "/copies/dup.bin"));
    const FileEntry copy = *store.fileEntry("/copies/dup.bin");
    // The copy needs a blob of its own, or removing one of the two files would take the content of
    // the other.
    EXPECT_NE(copy.uuid, source.uuid);
    EXPECT_EQ(copy.size, source.size);
    // The sealed bytes are equal under two names, so a blob does not depend on its uuid and can be
    // duplicated as it stands.
    EXPECT_EQ(blob(copy.uuid), blob(source.uuid));
    EXPECT_EQ(store.fileEntry("/orig.bin"), source);
    EXPECT_TRUE(store.isDirectory("/copies"));
    expectConsistent();
}

TEST_F(VaultStoreTest, CopyDirectoryDuplicatesTreeAndKeepsSource) {
    store.writeFile("/t/x", bytesOf("x"));
    store.writeFile("/t/deep/y", bytesOf("y"));
    ASSERT_TRUE(store.makeDirectory("/t/hollow"));

    EXPECT_TRUE(store.copy("/t", "/u"));
    const VaultIndex index = store.indexSnapshot();
    // The copies follow the existing entries and keep the order of the source.
    EXPECT_EQ(filePaths(index), (Paths{"/t/x", "/t/deep/y", "/u/x", "/u/deep/y"}));
    // "/t/hollow" holds no file, so its copy shows that directories are carried over from the list
    // and not derived from file paths.
    EXPECT_EQ(directoryPaths(index),
              (Paths{"/t", "/t/deep", "/t/hollow", "/u", "/u/deep", "/u/hollow"}));
    EXPECT_NE(uuidOf("/u/x"), uuidOf("/t/x"));
    EXPECT_EQ(readText("/u/deep/y"), bytesOf("y"));
    expectConsistent();
}

TEST_F(VaultStoreTest, FileWinsOverDirectoryOfTheSamePath) {
    // The order matters: the file comes first, then a directory of the same name, and only because
    // that directory is listed may "/both/inner" be written below a path that is also a file.
    const auto setUp = [&] {
        store.writeFile("/both", bytesOf("file"));
        ASSERT_TRUE(store.makeDirectory("/both"));
        store.writeFile("/both/inner", bytesOf("inner"));
    };
    setUp();
    // The first remove takes the file alone; the directory and what lies in it stay.
    EXPECT_TRUE(store.remove("/both"));
    EXPECT_FALSE(store.isFile("/both"));
    EXPECT_TRUE(store.isDirectory("/both"));
    EXPECT_TRUE(store.isFile("/both/inner"));
    expectConsistent();

    // With the file gone, this second remove takes the directory and "/both/inner", so setUp can
    // start over.
    store.remove("/both");
    setUp();
    // Only the file moves, so "/moved" is no directory and the inner file keeps its path.
    EXPECT_TRUE(store.move("/both", "/moved"));
    EXPECT_TRUE(store.isFile("/moved"));
    EXPECT_FALSE(store.isDirectory("/moved"));
    EXPECT_TRUE(store.isFile("/both/inner"));

    store.writeFile("/both", bytesOf("inner"));  // a file again, beside the directory
    EXPECT_TRUE(store.copy("/both", "/copied"));
    EXPECT_EQ(readText("/copied"), bytesOf("inner"));
    EXPECT_FALSE(store.isDirectory("/copied"));
    EXPECT_FALSE(store.isFile("/copied/inner"));
    expectConsistent();
}

// A move or copy never makes a path both a file and a directory (WebDAV clears the target
// first, but the store does not rely on its callers): refused, and nothing changes.
TEST_F(VaultStoreTest, MoveAndCopyRefuseToPutAFileAndADirectoryOnOnePath) {
    // Each file holds its own path as content, so a later read tells where it came from.
    // "/onto/inner" becomes a directory and "/onto2/sub" a file, the reverse of their counterparts
    // under "/dir".
    for (const char* path :
         {"/file", "/dir/inner", "/dir/sub/deep", "/onto/inner/x", "/onto2/sub"}) {
        store.writeFile(path, bytesOf(path));
    }
    ASSERT_TRUE(store.makeDirectory("/empty"));
    struct Case {
        const char* name;
        // A pointer to a member function carries no default arguments, so the loop has to pass the
        // third one, which the direct calls leave out.
        bool (VaultStore::*operation)(std::string_view, std::string_view, bool);
        const char* source;
        const char* target;
        // The path the refusal must name: the one that would be both kinds, which need not be the
        // target.
        const char* clash;
    };
    // In the last two cases the target itself is fine and the clash lies deeper: "/dir/inner"
    // would become "/onto/inner", a directory, and "/dir/sub" would become "/onto2/sub", a file.
    // The whole tree has to be checked before anything changes.
    const std::vector<Case> cases = {
        {"file moved onto a directory", &VaultStore::move, "/file", "/empty", "/empty"},
        {"file copied onto a directory", &VaultStore::copy, "/file", "/dir", "/dir"},
        {"directory moved onto a file", &VaultStore::move, "/dir", "/file", "/file"},
        {"directory copied onto a file", &VaultStore::copy, "/empty", "/file", "/file"},
        {"file moved below a file", &VaultStore::move, "/dir/inner", "/file/inner", "/file"},
        {"directory copied below a file", &VaultStore::copy, "/dir", "/file/dir", "/file"},
        {"a file of the tree lands on a directory", &VaultStore::move, "/dir", "/onto",
         "/onto/inner"},
        {"a directory of the tree lands on a file", &VaultStore::copy, "/dir", "/onto2",
         "/onto2/sub"},
    };
    // One snapshot serves all the cases, because each must leave the tree as it found it.
    const VaultIndex before = store.indexSnapshot();
    for (const auto& c : cases) {
        try {
            (store.*c.operation)(c.source, c.target, false);
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const PathKindClashError& e) {
            // The added " is" ties the match to the full path: "/file is" does not match a message
            // about "/file/inner". Whether it is a file or a directory is left open, as it differs
            // by case.
            EXPECT_NE(std::string(e.what()).find(std::string(c.clash) + " is"), std::string::npos)
                << c.name << ": " << e.what();
        }
        EXPECT_EQ(filePaths(store.indexSnapshot()), filePaths(before)) << c.name;
        EXPECT_EQ(directoryPaths(store.indexSnapshot()), directoryPaths(before)) << c.name;
    }
    expectConsistent();

    // Onto nothing, or a file onto a file, as before.
    EXPECT_TRUE(store.copy("/dir", "/onto/copy"));
    // The copy above was made before "/dir/inner" is replaced here, so it still holds the old
    // content.
    EXPECT_TRUE(store.move("/file", "/dir/inner"));
    EXPECT_EQ(readText("/dir/inner"), bytesOf("/file"));
    EXPECT_EQ(readText("/onto/copy/sub/deep"), bytesOf("/dir/sub/deep"));
    expectConsistent();
}

// A write below a file would list that file as a directory too: refused, whether the bytes
// come whole or through a pending write, and nothing changes (no entry, no directory, no blob
// left behind). A path that only starts like a file, or lies below a file that is a listed
// directory already, is written as before.
TEST_F(VaultStoreTest, WriteBelowAFileIsRefusedAndChangesNothing) {
    store.writeFile("/a", bytesOf("a"));
    store.writeFile("/d/f", bytesOf("f"));
    store.writeFile("/both", bytesOf("both"));
    ASSERT_TRUE(store.makeDirectory("/both"));
    struct Case {
        const char* path;
        const char* clash;  // none: written
    };
    // A refusal names the ancestor that is a file, however deep the new path goes: "/a/b/c"
    // clashes at "/a". "/a.txt/b" only shares its first letters with "/a", and "/both" is a listed
    // directory, so these are written.
    const std::vector<Case> cases = {
        {"/a/b", "/a"},          {"/a/b/c", "/a"},    {"/d/f/g", "/d/f"},
        {"/d/f/g/h", "/d/f"},    {"/ab", nullptr},    {"/a.txt/b", nullptr},
        {"/both/inner", nullptr}, {"/d/new", nullptr},
    };
    // Both ways of writing must refuse alike. A pending write learns its path only in finishWrite,
    // after the bytes were handed over, so its refusal also has to get rid of content already
    // taken in.
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> writes = {
        {"whole", [&](const std::string& path) { store.writeFile(path, bytesOf(path)); }},
        {"pending",
         [&](const std::string& path) {
             auto pending = store.beginWrite();
             // An ASSERT leaves only the lambda, not the test, but it does prevent the dereference
             // of an empty pending write.
             ASSERT_TRUE(pending);
             pending->append(bytesOf(path));
             store.finishWrite(path, std::move(*pending));
         }},
    };
    for (const auto& [how, write] : writes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(how) + " " + c.path);
            // Paths written in the "whole" round are removed first, so the "pending" round creates
            // them anew instead of rewriting them.
            if (store.isFile(c.path)) {
                ASSERT_TRUE(store.remove(c.path));
            }
            // Taken after that removal, so the removal does not count as a change made by the
            // write.
            const std::string indexBefore = storedIndexText();
            const auto blobsBefore = blobNames();
            if (c.clash == nullptr) {
                write(c.path);
                EXPECT_EQ(readText(c.path), bytesOf(c.path));
                continue;
            }
            try {
                write(c.path);
                ADD_FAILURE() << "not refused";
            } catch (const PathKindClashError& e) {
                EXPECT_NE(std::string(e.what()).find(std::string(c.clash) + " is a file"),
                          std::string::npos)
                    << e.what();
            }
            // The file must not have become a directory as the parent of the refused path.
            EXPECT_FALSE(store.isDirectory(c.clash));
            EXPECT_FALSE(store.isFile(c.path));
            EXPECT_EQ(storedIndexText(), indexBefore);
            EXPECT_EQ(blobNames(), blobsBefore);
        }
    }
    expectConsistent();
}

TEST_F(VaultStoreTest, ListChildrenGivesFilesThenDirectories) {
    ASSERT_TRUE(store.makeDirectory("/d"));
    store.writeFile("/d/z.txt", bytesOf("z"));
    ASSERT_TRUE(store.makeDirectory("/d/sub"));
    store.writeFile("/d/a.txt", bytesOf("aa"));
    const auto children = store.listChildren("/d");
    ASSERT_EQ(children.size(), 3u);
    // Files come in the order they were written, not by name, so z is before a. The directory
    // comes last although it was made between the two.
    EXPECT_EQ(children[0].path, "/d/z.txt");
    EXPECT_EQ(children[1].path, "/d/a.txt");
    EXPECT_EQ(children[1].entry->size, 2u);
    EXPECT_EQ(children[2].path, "/d/sub");
    EXPECT_TRUE(children[2].isDirectory);
}

TEST_F(VaultStoreTest, MissingBlobIsNotFoundAndDamagedBlobIsAnError) {
    store.writeFile("/gone", bytesOf("soon gone"));
    store.writeFile("/damaged", bytesOf("will be altered"));
    // Deleted past the store, so the index still names the blob when the read looks for it.
    fs::remove(root() / "data" / uuidOf("/gone"));
    EXPECT_EQ(store.readFile("/gone"), std::nullopt);
    EXPECT_EQ(store.readFile("/never-written"), std::nullopt);

    Bytes sealed = blob(uuidOf("/damaged"));
    // A single changed bit in the last byte is enough: the read has to throw, and must not return
    // altered content or report the file as missing.
    sealed.back() ^= 1;
    writeFileAtomically(root() / "data" / uuidOf("/damaged"), sealed);
    EXPECT_THROW(store.readFile("/damaged"), AuthenticationError);
}

TEST_F(VaultStoreTest, StoredIndexKeepsItsMemberOrderAndVersion) {
    const std::string uuid = Uuid::random(crypto);
    // The blob is put in place first, so the index written by hand below refers to something
    // readable. Both its entries share this blob, and "zz" gives the size 2.
    writeFileAtomically(root() / "data" / uuid, crypto.seal(std::string_view("zz"), key));
    const std::string stored = R"({"version":7,"files":{"/z":{"uuid":")" + uuid +
                               R"(","size":2},"/a":{"uuid":")" + uuid +
                               R"(","size":2}},"directories":["/q"]})";
    // The store lets go before the index is swapped, so it loads the handwritten one on attach.
    store.detach();
    writeFileAtomically(indexFile(), crypto.seal(stored, key));
    attach();

    // The handwritten entries have no time, and the store reports none instead of making one up.
    EXPECT_EQ(store.fileEntry("/z")->lastModified, std::nullopt);
    // A write makes the store put the index back in its own form, which is what the order and
    // version checks need.
    store.writeFile("/m", bytesOf("m"));
    const VaultIndex after = storedIndex();
    EXPECT_EQ(after.version(), "7");
    // "/z" stays before "/a" and the new file goes to the end, so the entries are not sorted on
    // the way through.
    EXPECT_EQ(filePaths(after), (Paths{"/z", "/a", "/m"}));
    EXPECT_EQ(readText("/z"), bytesOf("zz"));
}

TEST_F(VaultStoreTest, PathThatIsNotUtf8IsRefusedWithoutChange) {
    const std::string before = storedIndexText();
    // The byte FF occurs nowhere in UTF-8, and C0 AF is an overlong form of the slash, which a
    // strict decoder must also reject.
    EXPECT_THROW(store.writeFile("/bad\xFF", bytesOf("x")), StorageError);
    EXPECT_THROW(store.makeDirectory("/bad\xC0\xAF"), StorageError);
    EXPECT_EQ(storedIndexText(), before);
    // The refused write leaves no blob behind either.
    EXPECT_TRUE(blobNames().empty());
}

TEST_F(VaultStoreTest, DetachForgetsTheVault) {
    store.writeFile("/f", bytesOf("f"));
    store.detach();
    EXPECT_FALSE(store.isAttached());
    EXPECT_EQ(store.backend(), nullptr);
    EXPECT_FALSE(store.isFile("/f"));
    // Without a vault, reads find nothing while writes throw, since a write that went nowhere must
    // not look like a success.
    EXPECT_EQ(store.readFile("/f"), std::nullopt);
    try {
        store.writeFile("/g", bytesOf("g"));
        FAIL() << "write without a vault succeeded";
    } catch (const StorageError& e) {
        EXPECT_STREQ(e.what(), "No vault is open");
    }
    EXPECT_NO_THROW(store.save());  // nothing to store without a vault
    attach();
    EXPECT_EQ(readText("/f"), bytesOf("f"));
}

TEST_F(VaultStoreTest, AttachRejectsAKeyOfTheWrongLength) {
    VaultStore other;
    // The backend is the one that works for the fixture's store, so the key is the only thing
    // wrong with this call.
    EXPECT_THROW(other.attach(SecureBytes(16), backend), StorageError);
    EXPECT_FALSE(other.isAttached());
}

// ------------------------------------------------------------ a stored index that cannot be used

class UnopenableIndexTest : public VaultStoreTest {
  protected:
    /// Attaches again after `damage` changed the stored index, and checks that the store
    /// shows an empty vault, refuses every change and never touches the stored bytes.
    void expectRefusedAndUntouched(const std::function<void()>& damage) {
        store.writeFile("/precious", bytesOf("keep me"));
        // The store is detached before the damage, so it holds no good index in memory that could
        // mask it or be written over it.
        store.detach();
        damage();
        // Taken after the damage: the bytes to be preserved are the damaged ones.
        const Bytes storedBytes = rawFile(indexFile());
        const auto blobsBefore = blobNames();
        // This attach must not throw. An index that is there but cannot be opened gives an
        // attached, empty-looking vault, unlike a missing one beside blobs.
        attach();

        EXPECT_TRUE(store.storedIndexNotOpenable());
        EXPECT_TRUE(store.listChildren("/").empty());
        EXPECT_EQ(store.readFile("/precious"), std::nullopt);
        EXPECT_THROW(store.writeFile("/new", bytesOf("x")), StorageError);
        EXPECT_THROW(store.makeDirectory("/dir"), StorageError);
        // In a healthy vault a path that is not found gives false. Here it has to throw, because
        // the empty view does not prove that the file is gone.
        EXPECT_THROW(store.remove("/precious"), StorageError);
        EXPECT_THROW(store.move("/precious", "/x"), StorageError);
        EXPECT_THROW(store.copy("/precious", "/x"), StorageError);
        EXPECT_THROW(store.ensureParents("/p/q"), StorageError);
        // save must neither throw nor write: storing the empty index in memory would wipe out the
        // names of the files.
        store.save();
        store.detach();
        // The flag belongs to the attached vault and is cleared with it.
        EXPECT_FALSE(store.storedIndexNotOpenable());
        EXPECT_EQ(rawFile(indexFile()), storedBytes);
        EXPECT_EQ(blobNames(), blobsBefore);
        EXPECT_EQ(rootItems(), (std::set<std::string>{"data", "metadata.json.enc", "outside"}));
    }

    void storeIndexText(const std::string& text) {
        // The text is sealed with the right key, so it opens, and whatever is wrong with it has to
        // be found in the content.
        writeFileAtomically(indexFile(), crypto.seal(text, key));
    }

    void SetUp() override {
        // Puts a file beside "data", where the uuid "../outside" would lead if it were used as a
        // name. It is also why the root listing above includes "outside".
        writeFileAtomically(root() / "outside", std::string_view("bystander"));
    }
};

TEST_F(UnopenableIndexTest, WrongKeyLeavesTheStoredIndexAlone) {
    const SecureBytes rightKey = key;
    // The index itself stays intact; only the key that attach uses is exchanged.
    expectRefusedAndUntouched([&] { key = crypto.randomKey(); });
    key = rightKey;
    // The right key finds everything again, which shows that the attempt with the wrong one cost
    // nothing.
    attach();
    EXPECT_EQ(readText("/precious"), bytesOf("keep me"));
}

TEST_F(UnopenableIndexTest, DamagedOrMistypedIndexIsNotOpenable) {
    // The first two damages break the seal. From "not UTF-8" on the seal is good and the fault
    // lies one step further in: the encoding, then the JSON, then the types and values of its
    // members.
    const std::vector<std::pair<std::string, std::function<void()>>> damages = {
        {"truncated", [&] { writeFileAtomically(indexFile(), Bytes(10, 0)); }},
        {"bit flipped",
         [&] {
             Bytes sealed = rawFile(indexFile());
             // Changes one bit and keeps the length; the sealed index must be longer than 40 bytes
             // for this.
             sealed[40] ^= 0x80;
             writeFileAtomically(indexFile(), sealed);
         }},
        {"not UTF-8", [&] { storeIndexText("{\"files\":{},\"directories\":[\"/\xFF\"]}"); }},
        {"not JSON", [&] { storeIndexText("{\"files\":"); }},
        {"not an object", [&] { storeIndexText("[1,2]"); }},
        {"files as array", [&] { storeIndexText(R"({"version":1,"files":[],"directories":[]})"); }},
        {"size as text",
         [&] {
             // The entry is well formed apart from the size, which is the text "7" instead of a
             // number.
             storeIndexText(R"({"files":{"/precious":{"uuid":")" + Uuid::random(crypto) +
                            R"(","size":"7"}}})");
         }},
        // A tampered uuid aimed at an item beside "data" must never be used as a name.
        {"uuid leaving data",
         [&] { storeIndexText(R"({"files":{"/precious":{"uuid":"../outside"}}})"); }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        expectRefusedAndUntouched(damage);
        EXPECT_EQ(rawFile(root() / "outside"), bytesOf("bystander"));
        // Start the next case from a healthy, empty vault.
        fs::remove(indexFile());
        // The blobs have to go together with the index, because attach refuses a vault that has
        // blobs and no index.
        fs::remove_all(root() / "data");
        attach();
    }
}

// ------------------------------------------------------------ storing the index

TEST_F(VaultStoreTest, FailedIndexStoreIsReportedAndUndone) {
    store.writeFile("/before", bytesOf("b"));
    bool failing = true;
    // The prefix "metadata." covers the full index and the journal but not "data/", so the blob is
    // written and only the index store after it fails.
    backend->beforeWrite = [&](const std::string& path, std::span<const std::uint8_t>) {
        if (failing && path.starts_with("metadata.")) throw StorageError("disk full");
    };
    try {
        store.writeFile("/during", bytesOf("d"));
        FAIL() << "a write whose index could not be stored reported success";
    } catch (const StorageError& e) {
        EXPECT_STREQ(e.what(), "The vault index could not be stored: disk full");
    }
    // The entry is taken back in memory too, so the store does not show a file that its caller was
    // told had failed.
    EXPECT_FALSE(store.isFile("/during"));
    EXPECT_EQ(filePaths(storedIndex()), (Paths{"/before"}));

    failing = false;
    ASSERT_TRUE(store.makeDirectory("/later"));
    // The next successful store must not carry the failed write along.
    EXPECT_EQ(filePaths(storedIndex()), (Paths{"/before"}));
    EXPECT_EQ(filePaths(store.indexSnapshot()), (Paths{"/before"}));
    // The failed store may have written part of a journal naming its blob: the blob stays for
    // the orphan collection, named by nothing.
    EXPECT_EQ(blobNames().size(), 2u);
    // Of the two blobs only the one of "/before" is named; the other belongs to the failed write.
    EXPECT_EQ(referencedBlobs(storedIndex()), (std::set<std::string>{uuidOf("/before")}));
}

// A new blob is written in place and its folder flushed before any index names it (a rewrite
// gets a new blob too), and a store that brings no new blob flushes no folder.
TEST_F(VaultStoreTest, BlobsAreFindableAfterACrashBeforeTheIndexNamesThem) {
    // This journal is the backend's record of the calls made to it, not the vault's own. Taking it
    // empties it, so the calls made while attaching are not counted.
    backend->takeJournal();
    store.writeFile("/new", bytesOf("first"));
    const std::string blob = "data/" + uuidOf("/new");
    // The order is the guarantee: the blob, then its folder, then the index that names it. The
    // first change writes the vault's journal as a whole; the later ones append to it.
    EXPECT_EQ(backend->takeJournal(),
              (Paths{"create " + blob, "flush data", "write metadata.journal.enc"}));

    store.writeFile("/new", bytesOf("second"));
    ASSERT_TRUE(store.makeDirectory("/folder"));
    // Two changes but one flush: the second append belongs to makeDirectory, which brings no blob.
    EXPECT_EQ(backend->takeJournal(),
              (Paths{"create data/" + uuidOf("/new"), "flush data", "append metadata.journal.enc",
                     "append metadata.journal.enc"}));
    EXPECT_EQ(readText("/new"), bytesOf("second"));
    expectConsistent();
}

TEST_F(VaultStoreTest, FailedFolderFlushStoresNoIndexNamingTheNewBlob) {
    bool failing = true;
    // The blob is already written when this fails, so the failure falls between the blob and the
    // index.
    backend->beforeFlush = [&](const std::string&) {
        if (failing) throw StorageError("device error");
    };
    try {
        store.writeFile("/new", bytesOf("n"));
        FAIL() << "a write whose blob could not be flushed reported success";
    } catch (const StorageError& e) {
        EXPECT_STREQ(e.what(), "The vault index could not be stored: device error");
    }
    EXPECT_TRUE(filePaths(storedIndex()).empty());

    failing = false;
    backend->takeJournal();
    ASSERT_TRUE(store.makeDirectory("/later"));  // the next store flushes first
    // makeDirectory alone would flush nothing. The flush that failed is still owed and comes
    // before the index is stored.
    EXPECT_EQ(backend->takeJournal(), (Paths{"flush data", "write metadata.journal.enc"}));
    // Undone, and its blob gone: nothing was written that could name it.
    EXPECT_FALSE(store.isFile("/new"));
    EXPECT_TRUE(filePaths(storedIndex()).empty());
    // The blob count must match again, unlike after a failed index write, where a partly written
    // journal might name the blob.
    expectConsistent();
}

TEST_F(VaultStoreTest, FailedBlobWriteChangesNothing) {
    store.writeFile("/kept", bytesOf("k"));
    const std::string before = storedIndexText();
    backend->beforeWrite = [](const std::string& path, std::span<const std::uint8_t>) {
        // Fails the blob, the first step of a write, so the index must not have been touched yet.
        if (path.starts_with("data/")) throw StorageError("no space");
    };
    EXPECT_THROW(store.writeFile("/new/file", bytesOf("n")), StorageError);
    EXPECT_FALSE(store.isFile("/new/file"));
    // The parent is not listed either, so directories are not left over from a write that failed.
    EXPECT_FALSE(store.isDirectory("/new"));
    EXPECT_EQ(storedIndexText(), before);
    backend->beforeWrite = nullptr;
    expectConsistent();
}

TEST_F(VaultStoreTest, RemoveDeletesBlobsOnlyOnceAnIndexWithoutThemIsStored) {
    store.writeFile("/dir/1", bytesOf("1"));
    store.writeFile("/dir/2", bytesOf("2"));
    store.writeFile("/dir/3", bytesOf("3"));
    const auto blobs = blobNames();
    backend->beforeWrite = [](const std::string& path, std::span<const std::uint8_t>) {
        if (path.starts_with("metadata.")) throw StorageError("no space");
    };
    // The index store fails, so the removal as a whole fails and no blob may be gone. Deleting
    // blobs first would leave three stored entries without content.
    EXPECT_THROW(store.remove("/dir"), StorageError);
    EXPECT_EQ(blobNames(), blobs);  // the stored index still names them all
    EXPECT_EQ(filePaths(storedIndex()), (Paths{"/dir/1", "/dir/2", "/dir/3"}));
    backend->beforeWrite = nullptr;
}

TEST_F(VaultStoreTest, RemoveThatCannotDeleteABlobHasStoredItsIndex) {
    store.writeFile("/dir/1", bytesOf("1"));
    store.writeFile("/dir/2", bytesOf("2"));
    // Noted before the remove, after which no entry leads to this uuid.
    const std::string second = uuidOf("/dir/2");
    // Only one of the two blobs resists.
    backend->beforeRemove = [&](const std::string& path) {
        if (path == "data/" + second) throw StorageError("connection lost");
    };
    // The blobs go after the index store: one that cannot go now stays as an orphan for the
    // collection, and the remove itself is done.
    EXPECT_TRUE(store.remove("/dir"));
    backend->beforeRemove = nullptr;
    EXPECT_TRUE(filePaths(storedIndex()).empty());
    EXPECT_TRUE(blobNames().contains(second));  // left for the orphan collection
}

}  // namespace
}  // namespace quillvex
