/*
 * Builds journals as byte strings in memory, then reads them back whole, from a position, after
 * closing, with damage and with the wrong key. Writing threads one JournalPosition through
 * start(), record() and close(), so the pieces must be joined in the order they were made. Reading
 * returns the accepted records, the position where it stopped and whether bytes were left over
 * behind that. The damage cases expect the records before the first bad one and nothing from
 * behind it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "crypto/CryptoEngine.h"
#include "store/index/IndexJournal.h"
#include "store/index/IsoTimestamp.h"

namespace quillvex {
namespace {

const std::string kUuidA = "0b7c4a52-3d1e-4f7a-9c2b-1e5d6f7a8b9c";
const std::string kUuidB = "1c8d5b63-4e2f-4a8b-8d3c-2f6e7a8b9cad";

// Holds both directions of a change: a file set and one deleted (nullopt), a folder added (true)
// and one dropped (false), with the matching removal notes. The caller's path must stay first in
// files, because pathsOf() identifies a record by it.
JournalChanges changesNaming(const std::string& path, const std::string& uuid) {
    JournalChanges changes;
    changes.files.emplace_back(path, FileEntry{uuid, 5, "2024-05-01T12:30:00.000000Z"});
    changes.files.emplace_back("/gone", std::nullopt);
    changes.directories.emplace_back("/folder", true);
    changes.directories.emplace_back("/old folder", false);
    const RemovalHistory::Removal removal{*parseIsoTimestamp("2024-05-01T12:30:00.123456Z"),
                                          "desk"};
    changes.removed.noteFile("/gone", kUuidB, removal);
    changes.removed.noteFolder("/old folder", removal);
    return changes;
}

class IndexJournalTest : public ::testing::Test {
  protected:
    /// A journal after the full index "rev-1": its first record and one record per path.
    struct Written {
        Bytes bytes;
        std::vector<std::size_t> ends;  // where each record ends (the first is the start)
    };
    // The position carries the link from one record to the next, so the same object goes into
    // every call. For two paths, ends holds three offsets: after the first record, after the first
    // change and after the second.
    Written write(const std::vector<std::string>& paths, const std::string& base = "rev-1") {
        Written written;
        JournalPosition position;
        written.bytes = journal.start(base, position);
        written.ends.push_back(written.bytes.size());
        for (const auto& path : paths) {
            const Bytes record = journal.record(changesNaming(path, kUuidA), position);
            written.bytes.insert(written.bytes.end(), record.begin(), record.end());
            written.ends.push_back(written.bytes.size());
        }
        return written;
    }

    // Uses front(), so it needs records with at least one file change, which changesNaming()
    // provides.
    static std::vector<std::string> pathsOf(const IndexJournal::Contents& contents) {
        std::vector<std::string> paths;
        for (const auto& record : contents.records) paths.push_back(record.files.front().first);
        return paths;
    }

    CryptoEngine crypto;
    // Members are initialized in the order they are declared, so crypto and key have to stay above
    // the journal built from them.
    SecureBytes key = crypto.randomKey();
    IndexJournal journal{crypto, key};
};

TEST_F(IndexJournalTest, RecordsReadBackInOrderAndApplyTheirStates) {
    const Written written = write({"/a", "/b"});
    const auto contents = journal.read(written.bytes);
    EXPECT_EQ(contents.end.base, "rev-1");
    EXPECT_EQ(contents.end.length, written.bytes.size());
    EXPECT_FALSE(contents.damagedTail);
    ASSERT_EQ(pathsOf(contents), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(contents.records[0].files, changesNaming("/a", kUuidA).files);
    EXPECT_EQ(contents.records[0].directories, changesNaming("/a", kUuidA).directories);
    EXPECT_EQ(contents.records[0].removed, changesNaming("/a", kUuidA).removed);

    // The index starts with the file and folder that the changes remove; otherwise the checks for
    // their absence would pass even if applyTo() did nothing.
    VaultIndex index;
    index.putFile("/gone", FileEntry{kUuidB, 1, std::nullopt});
    index.addDirectory("/old folder");
    // Both records carry the same removals, so the second one deletes what is already gone, and
    // the index must still end with a single set of notes.
    for (const auto& record : contents.records) record.applyTo(index);
    EXPECT_EQ(index.findFile("/b")->uuid, kUuidA);
    EXPECT_FALSE(index.isFile("/gone"));
    EXPECT_TRUE(index.isListedDirectory("/folder"));
    EXPECT_FALSE(index.isListedDirectory("/old folder"));
    EXPECT_EQ(index.removals(), changesNaming("/a", kUuidA).removed);

    // Reading on from a position taken earlier finds only what came after it.
    const auto first = journal.read(std::span(written.bytes).first(written.ends[1]));
    // ends[1] lies just behind "/a", so first.end stands between the two changes. The whole byte
    // string is passed again, not only the part after that position.
    EXPECT_EQ(pathsOf(journal.read(written.bytes, first.end)), (std::vector<std::string>{"/b"}));
}

TEST_F(IndexJournalTest, AClosingRecordEndsTheJournalAndNothingAfterItIsRead) {
    Written written = write({"/a"});
    // The position used inside write() is gone by now; reading the journal yields one from which
    // writing can go on.
    JournalPosition position = journal.read(written.bytes).end;
    const Bytes closing = journal.close("rev-2", position);
    written.bytes.insert(written.bytes.end(), closing.begin(), closing.end());
    // close() changed the position it was given, which is why the next record() call is refused
    // with an exception.
    EXPECT_TRUE(position.closed());
    EXPECT_THROW(journal.record(changesNaming("/b", kUuidA), position), std::logic_error);

    // A record chained after the closing one, as a store that ignored it would append.
    JournalPosition reopened = position;
    // With the replacement cleared, the copy accepts records again but still links to the closing
    // record. The appended record is therefore well chained, and the closing record is the only
    // reason left to ignore it.
    reopened.replacement.clear();
    const Bytes after = journal.record(changesNaming("/after", kUuidA), reopened);
    Bytes appended = written.bytes;
    appended.insert(appended.end(), after.begin(), after.end());

    const auto contents = journal.read(appended);
    EXPECT_EQ(pathsOf(contents), (std::vector<std::string>{"/a"}));
    EXPECT_EQ(contents.end.replacement, "rev-2");
    // The end stays right behind the closing record, so the valid record after it counts as a
    // damaged tail.
    EXPECT_EQ(contents.end.length, written.bytes.size());
    EXPECT_TRUE(contents.damagedTail);
    // Read on from the closing record, nothing follows either.
    const auto onwards = journal.read(appended, contents.end);
    EXPECT_TRUE(onwards.records.empty());
    EXPECT_EQ(onwards.end.length, written.bytes.size());
}

TEST_F(IndexJournalTest, ADamagedTailIsIgnoredAndTheRecordsBeforeItKept) {
    struct Case {
        const char* name;
        // Receives the intact journal and returns a changed copy, so one written journal serves
        // all cases.
        std::function<Bytes(const Written&)> damage;
        std::vector<std::string> kept;
    };
    const auto cut = [](const Written& w, std::size_t size) {
        return Bytes(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(size));
    };
    // Record 3 spans ends[2] to ends[3], which is "/c" in the journal under test and "/z" in the
    // other two. Index 0 would reach before ends and is not allowed.
    const auto record = [](const Written& w, std::size_t i) {  // record i (1 = first change)
        return Bytes(w.bytes.begin() + static_cast<std::ptrdiff_t>(w.ends[i - 1]),
                     w.bytes.begin() + static_cast<std::ptrdiff_t>(w.ends[i]));
    };
    const auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Written other = write({"/x", "/y", "/z"}, "rev-2");
    // Started from the same index: base and record numbers match, only the links differ.
    const Written twin = write({"/x", "/y", "/z"});
    // What is kept follows from the first record that does not fit. Swapping puts "/b" directly
    // after the start, so nothing is kept, not even the intact "/a" behind it. Dropping "/b"
    // leaves "/c" linked to a record that is not there, so only "/a" remains. A repeated "/c" is
    // refused because it links to "/b" and not to itself.
    const std::vector<Case> cases = {
        {"torn in the last record",
         [&](const Written& w) { return cut(w, w.ends[3] - 7); },
         {"/a", "/b"}},
        {"torn in the length",
         [&](const Written& w) { return cut(w, w.ends[2] + 2); },
         {"/a", "/b"}},
        {"a flipped byte in the middle record",
         [](const Written& w) {
             Bytes bytes = w.bytes;
             // Flips one bit inside "/b". "/c" is untouched but must be lost as well, since it
             // comes after the damage.
             bytes[w.ends[1] + 40] ^= 0x01;
             return bytes;
         },
         {"/a"}},
        {"zeros after the last record",
         [&](const Written& w) { return join(w.bytes, Bytes(64, 0)); },
         {"/a", "/b", "/c"}},
        {"a record appended twice",
         [&](const Written& w) { return join(w.bytes, record(w, 3)); },
         {"/a", "/b", "/c"}},
        {"two records swapped",
         [&](const Written& w) {
             return join(join(cut(w, w.ends[0]), record(w, 2)), record(w, 1));
         },
         {}},
        {"a record of another journal spliced in",
         [&](const Written& w) { return join(cut(w, w.ends[2]), record(other, 3)); },
         {"/a", "/b"}},
        {"a record of a journal of the same index spliced in",
         [&](const Written& w) { return join(cut(w, w.ends[2]), record(twin, 3)); },
         {"/a", "/b"}},
        {"a middle record dropped",
         [&](const Written& w) { return join(cut(w, w.ends[1]), record(w, 3)); },
         {"/a"}},
        {"a huge length",
         [&](const Written& w) {
             // Four 0xFF bytes make a huge length in either byte order with only two bytes behind
             // it, so a length has to be held against what is left.
             return join(w.bytes, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 2});
         },
         {"/a", "/b", "/c"}},
    };
    // These paths differ from those of the other two journals, so a foreign record that got
    // accepted would show up as "/z".
    const Written written = write({"/a", "/b", "/c"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes damaged = c.damage(written);
        const auto contents = journal.read(damaged);
        EXPECT_EQ(pathsOf(contents), c.kept);
        EXPECT_TRUE(contents.damagedTail);
        // Every case leaves bytes that are not accepted, so the end must fall short of the data.
        EXPECT_LT(contents.end.length, damaged.size());
    }
}

TEST_F(IndexJournalTest, AJournalSealedWithAnotherKeyCountsAsEmpty) {
    const Written written = write({"/a"});
    const SecureBytes otherKey = crypto.randomKey();
    const auto contents = IndexJournal(crypto, otherKey).read(written.bytes);
    EXPECT_TRUE(contents.records.empty());
    // Not even the first record opens with the wrong key, so the end is 0 and not the end of that
    // record. The read reports this through its result and does not throw.
    EXPECT_EQ(contents.end.length, 0u);
    EXPECT_TRUE(contents.damagedTail);
}

}  // namespace
}  // namespace quillvex
