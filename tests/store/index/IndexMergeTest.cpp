/*
 * Merges small vault indexes three ways, from a base, this device's state and the other side's,
 * and compares the outcome as maps from path to blob digit. The other side's lineage decides how a
 * path missing there is read. If it names the base, the path was deleted; if not, the path is kept
 * unless a move or a noted removal explains its absence. Further tests cover shared content, the
 * order of lineages, conflict names and storing a lineage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "store/index/IndexMerge.h"
#include "store/index/IsoTimestamp.h"
#include "store/index/VaultIndexCodec.h"

namespace quillvex {
namespace {

// The digit '1' gives "11111111-0000-4000-8000-000000000000". Equal digits mean equal content, and
// since the other fields are fixed, entries differ by uuid alone.
FileEntry blob(char digit) {
    return FileEntry{std::string(8, digit) + "-0000-4000-8000-000000000000", 1, std::nullopt};
}

/// An index of (path, blob digit) pairs, stored as revision `revision` after `ancestors`.
VaultIndex indexOf(std::vector<std::pair<std::string, char>> files, std::string revision,
                   std::vector<std::string> ancestors = {}) {
    VaultIndex index;
    for (const auto& [path, digit] : files) {
        // Lists the folders above the file, so "/d/b" also brings in "/d".
        index.ensureParents(path);
        index.putFile(path, blob(digit));
    }
    // The generation is one more than the number of ancestors: 1 without any, 2 after {"r-base"}.
    // Braces evaluate from left to right, so size() is read before ancestors is moved from; a call
    // with parentheses would not promise that.
    index.setLineage({ancestors.size() + 1, std::move(revision), std::move(ancestors)});
    return index;
}

// The first character of the uuid is the digit given to blob(). The sorted map makes the
// comparison independent of the order in which the index lists its files.
std::map<std::string, char> filesOf(const VaultIndex& index) {
    std::map<std::string, char> files;
    for (const auto& [path, entry] : index.files()) files[std::string(path)] = entry.uuid[0];
    return files;
}

TEST(IndexMergeTest, ThreeWayCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, char>> base, mine, theirs;
        // Chooses whether the ancestors of theirs hold "r-base" or an unrelated revision, which
        // marks the two stores as crossed.
        bool theirsSawBase;
        std::map<std::string, char> expected;
    };
    // When both sides changed a file, ours keeps the path and theirs becomes the conflict copy. In
    // the crossed case it is the reverse: "/b" is unchanged here since base, so their '7' takes
    // the path and our '2' moves to the copy. Where "/a" turned into "/moved", content '1' is
    // found under the new path, so "/a" is not kept a second time.
    const std::vector<Case> cases = {
        {"added on both sides",
         {{"/a", '1'}},
         {{"/a", '1'}, {"/m", '2'}},
         {{"/a", '1'}, {"/t", '3'}},
         true,
         {{"/a", '1'}, {"/m", '2'}, {"/t", '3'}}},
        {"deleted here",
         {{"/a", '1'}, {"/b", '2'}},
         {{"/b", '2'}},
         {{"/a", '1'}, {"/b", '2'}},
         true,
         {{"/b", '2'}}},
        {"deleted there",
         {{"/a", '1'}, {"/b", '2'}},
         {{"/a", '1'}, {"/b", '2'}},
         {{"/b", '2'}},
         true,
         {{"/b", '2'}}},
        {"deleted here, changed there", {{"/a", '1'}}, {}, {{"/a", '4'}}, true, {{"/a", '4'}}},
        {"changed here, deleted there", {{"/a", '1'}}, {{"/a", '5'}}, {}, true, {{"/a", '5'}}},
        {"changed on both sides",
         {{"/d/a.txt", '1'}},
         {{"/d/a.txt", '5'}},
         {{"/d/a.txt", '6'}},
         true,
         {{"/d/a.txt", '5'}, {"/d/a (conflict L).txt", '6'}}},
        {"moved here", {{"/a", '1'}}, {{"/b", '1'}}, {{"/a", '1'}}, true, {{"/b", '1'}}},
        {"crossed stores: theirs never saw these",
         {{"/a", '1'}, {"/b", '2'}},
         {{"/a", '1'}, {"/b", '2'}},
         {{"/b", '7'}},
         false,
         {{"/a", '1'}, {"/b", '7'}, {"/b (conflict L)", '2'}}},
        {"crossed stores: what they moved stays moved",
         {{"/a", '1'}, {"/d/b", '2'}},
         {{"/a", '1'}, {"/d/b", '2'}},
         {{"/moved", '1'}, {"/e/b", '2'}},
         false,
         {{"/moved", '1'}, {"/e/b", '2'}}},
        {"renamed on both sides: both names, sealed files settled by the store",
         {{"/a", '1'}},
         {{"/mine", '1'}},
         {{"/theirs", '1'}},
         true,
         {{"/mine", '1'}, {"/theirs", '1'}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VaultIndex base = indexOf(c.base, "r-base");
        const VaultIndex theirs = indexOf(c.theirs, "r-theirs",
                                          c.theirsSawBase ? std::vector<std::string>{"r-base"}
                                                          : std::vector<std::string>{"r-other"});
        const auto result = IndexMerge::merge(base, indexOf(c.mine, "r-base"), theirs, "L");
        EXPECT_EQ(filesOf(result.merged), c.expected);
        for (const auto& [path, entry] : result.merged.files()) {
            const auto slash = path.rfind('/');
            // A file at the root such as "/a" has its only slash at 0 and no parent to look up.
            if (slash > 0) {
                // This also covers conflict copies and files taken from one side only, whose
                // folder the merge must list too.
                EXPECT_TRUE(result.merged.isListedDirectory(path.substr(0, slash))) << path;
            }
        }
    }
}

TEST(IndexMergeTest, DirectoriesFollowTheSameRules) {
    VaultIndex base = indexOf({}, "r-base");
    base.addDirectory("/old");
    base.addDirectory("/busy");
    // Built from an empty index instead of a copy of base, so both "/old" and "/busy" count as
    // removed here.
    VaultIndex mine = indexOf({}, "r-base");
    mine.addDirectory("/new");
    // indexOf() lists "/busy" as the parent of the new file. Base is among the ancestors, so this
    // is an ordinary merge and not a crossed one.
    VaultIndex theirs = indexOf({{"/busy/file", '1'}}, "r-theirs", {"r-base"});
    theirs.addDirectory("/old");

    const auto merged = IndexMerge::merge(base, mine, theirs, "L").merged;
    EXPECT_TRUE(merged.isListedDirectory("/new"));
    EXPECT_FALSE(merged.isListedDirectory("/old"));
    EXPECT_TRUE(merged.isListedDirectory("/busy"));  // they put a file in it
}

// Stores that crossed (a sync tool kept the other device's index): an empty folder this
// device made and stored is not in theirs because they never saw it, not because they removed
// it.
TEST(IndexMergeTest, AnEmptyFolderTheyNeverSawIsKept) {
    VaultIndex base = indexOf({}, "r-base");
    base.addDirectory("/made here");
    VaultIndex mine = base;
    mine.addDirectory("/made since");
    // Neither "/made here" nor base's revision is known to this side, so the missing folder must
    // not be taken for a removal.
    const VaultIndex theirs = indexOf({{"/t", '3'}}, "r-theirs", {"r-other"});

    const auto merged = IndexMerge::merge(base, mine, theirs, "L").merged;
    EXPECT_TRUE(merged.isListedDirectory("/made here"));
    EXPECT_TRUE(merged.isListedDirectory("/made since"));
    EXPECT_EQ(filesOf(merged), (std::map<std::string, char>{{"/t", '3'}}));
}

// Crossed stores again: what theirs lacks and noted as removed after base was removed there;
// what they noted before base (base listed it again since) or for other content was not.
TEST(IndexMergeTest, CrossedStoresFollowTheRemovalsTheyNoted) {
    const auto at = [](const char* time) {
        return RemovalHistory::Removal{*parseIsoTimestamp(time), "desktop"};
    };
    const auto old = at("2026-12-18T08:00:00Z");
    const auto recent = at("2026-12-18T09:00:00Z");
    struct Case {
        const char* name;
        // Runs before mine is copied from base, so whatever it notes in base is in mine as well.
        std::function<void(VaultIndex& base, VaultIndex& theirs)> history;
        std::map<std::string, char> expectedFiles;
        bool folderKept;
    };
    const std::string one = blob('1').uuid;
    const std::vector<Case> cases = {
        {"nothing noted: kept",
         [](VaultIndex&, VaultIndex&) {},
         {{"/a", '1'}, {"/b", '7'}, {"/b (conflict L)", '2'}},
         true},
        {"deleted, overwritten and folder removed there",
         [&](VaultIndex&, VaultIndex& theirs) {
             // A note counts for one path with one content. With '1' noted at "/a" the file goes,
             // and with '2' noted at "/b" their '7' stands alone, without a conflict copy of our
             // '2'.
             theirs.removals().noteFile("/a", one, recent);
             theirs.removals().noteFile("/b", blob('2').uuid, recent);
             theirs.removals().noteFolder("/f", recent);
         },
         {{"/b", '7'}},
         false},
        {"removed before base, listed again since",
         [&](VaultIndex& base, VaultIndex& theirs) {
             // The same old note is put in both indexes while base still lists "/a" and "/f". It
             // is therefore older than that listing and must not remove them.
             for (VaultIndex* index : {&base, &theirs}) {
                 index->removals().noteFile("/a", one, old);
                 index->removals().noteFolder("/f", old);
             }
         },
         {{"/a", '1'}, {"/b", '7'}, {"/b (conflict L)", '2'}},
         true},
        {"other content removed at the path",
         [&](VaultIndex&, VaultIndex& theirs) {
             // Base holds '1' at "/a" and the note names '9', so it says nothing about our file.
             theirs.removals().noteFile("/a", blob('9').uuid, recent);
         },
         {{"/a", '1'}, {"/b", '7'}, {"/b (conflict L)", '2'}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VaultIndex base = indexOf({{"/a", '1'}, {"/b", '2'}}, "r-base");
        base.addDirectory("/f");
        VaultIndex theirs = indexOf({{"/b", '7'}}, "r-theirs", {"r-other"});
        c.history(base, theirs);
        const VaultIndex mine = base;
        const auto merged = IndexMerge::merge(base, mine, theirs, "L").merged;
        EXPECT_EQ(filesOf(merged), c.expectedFiles);
        EXPECT_EQ(merged.isListedDirectory("/f"), c.folderKept);
        // The merged index carries both sides' removals on.
        for (const VaultIndex* side : {&base, &theirs}) {
            // File notes are looked up by path and uuid together, folder notes by path alone. Mine
            // is a copy of base, so checking base covers it too.
            for (const auto& [key, removal] : side->removals().files()) {
                EXPECT_NE(merged.removals().file(key.first, key.second), nullptr) << key.first;
            }
            for (const auto& [path, removal] : side->removals().folders()) {
                EXPECT_NE(merged.removals().folder(path), nullptr) << path;
            }
        }
    }
}

TEST(IndexMergeTest, ADeleteThatLosesToANewerWriteIsReported) {
    const VaultIndex base = indexOf({{"/a", '1'}, {"/b", '2'}}, "r-base");
    const VaultIndex theirs = indexOf({{"/a", '4'}, {"/b", '2'}}, "r-theirs", {"r-base"});
    // Mine is empty, so it deleted both files. "/b" is unchanged there and goes without a report,
    // while "/a" was rewritten to '4', comes back and is reported.
    const auto result = IndexMerge::merge(base, indexOf({}, "r-base"), theirs, "L");
    EXPECT_EQ(filesOf(result.merged), (std::map<std::string, char>{{"/a", '4'}}));
    EXPECT_EQ(result.deletesUndone, std::vector<std::string>{"/a"});
}

TEST(IndexMergeTest, SharedContentNamesEveryEntryButTheStoredOne) {
    const VaultIndex merged = indexOf({{"/a", '1'}, {"/b", '1'}, {"/c", '1'}, {"/d", '2'}}, "r");
    // Sorted first so that the checks do not depend on the order in which the paths are returned.
    const auto sorted = [](std::vector<std::string> paths) {
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    // Three paths share '1' and the stored index has it at "/b", so "/b" keeps the content and the
    // other two are named. "/d" shares with nobody and is left out.
    EXPECT_EQ(sorted(IndexMerge::sharedContent(merged, indexOf({{"/b", '1'}}, "t"))),
              (std::vector<std::string>{"/a", "/c"}));
    // Stored nowhere (or under another uuid): the first keeps it.
    EXPECT_EQ(sorted(IndexMerge::sharedContent(merged, indexOf({{"/a", '3'}}, "t"))),
              (std::vector<std::string>{"/b", "/c"}));
    // Only sharing within the first index counts. The second one holds '1' under three paths, and
    // still nothing is reported.
    EXPECT_TRUE(
        IndexMerge::sharedContent(indexOf({{"/a", '1'}, {"/d", '2'}}, "r"), merged).empty());
}

TEST(IndexMergeTest, PrecedesTellsAnOlderOrForeignState) {
    struct Case {
        const char* name;
        VaultIndex::Lineage state;
        std::uint64_t newerGeneration;
        const char* newer;
        bool precedes;
    };
    // Ancestors run from newest to oldest, one per generation. For generation 6 with {"x5", "r4"},
    // the place of generation 5 is taken by "x5", so the state was not made from "r5" and precedes
    // it. Generation 90 with only "r89" does not reach back that far, so nothing is proven and the
    // answer is false. A state without a revision also gives false, although its generation 0 is
    // below 5.
    const std::vector<Case> cases = {
        {"older", {3, "r3", {"r2", "r1"}}, 5, "r5", true},
        {"the same", {5, "r5", {"r4"}}, 5, "r5", false},
        {"made from it", {7, "r7", {"r6", "r5"}}, 5, "r5", false},
        {"beside it", {5, "x5", {"r4"}}, 5, "r5", true},
        {"later but not from it", {6, "x6", {"x5", "r4"}}, 5, "r5", true},
        {"beyond the kept ancestors", {90, "r90", {"r89"}}, 5, "r5", false},
        {"stored without a revision", {0, "", {}}, 5, "r5", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.precedes(c.newerGeneration, c.newer), c.precedes) << c.name;
    }
}

TEST(IndexMergeTest, AConflictCopyNamesTheWriterOfItsContent) {
    const VaultIndex base = indexOf({{"/d/a.txt", '1'}}, "r-base");
    VaultIndex theirs = indexOf({{"/d/a.txt", '6'}}, "r-theirs", {"r-base"});
    FileEntry written = *theirs.findFile("/d/a.txt");
    // The slash would split the file name into a folder and a file, so the copy's name is expected
    // to hold "laptop-home", placed before the label.
    written.writer = "laptop/home";
    theirs.putFile("/d/a.txt", written);
    const auto result =
        IndexMerge::merge(base, indexOf({{"/d/a.txt", '5'}}, "r-base"), theirs, "L");
    EXPECT_EQ(filesOf(result.merged),
              (std::map<std::string, char>{{"/d/a.txt", '5'},
                                           {"/d/a (conflict laptop-home L).txt", '6'}}));
}

TEST(IndexMergeTest, ConflictCopyNamesAreFreeAndKeepTheExtension) {
    // The first choice of name is taken here, so the next call has to go on to the number 2.
    VaultIndex index = indexOf({{"/x/report (conflict L).pdf", '1'}}, "r");
    EXPECT_EQ(IndexMerge::conflictCopyPath("/x/report.pdf", "L", index),
              "/x/report (conflict L 2).pdf");
    // The leading dot does not start an extension, so the suffix goes behind the whole name.
    EXPECT_EQ(IndexMerge::conflictCopyPath("/.hidden", "L", index), "/.hidden (conflict L)");
}

TEST(IndexMergeTest, LineageIsStoredAndDescentFollowsAncestors) {
    VaultIndex index = indexOf({{"/a", '1'}}, "r1", {"r0"});
    VaultIndex next = index;
    // "r1" has the ancestor "r0" and generation 2. The new revision gets generation 3 and must
    // descend from both, not only from its direct parent.
    next.startRevision("r2", {&index.lineage()});
    EXPECT_EQ(next.lineage().generation, index.lineage().generation + 1);
    EXPECT_TRUE(next.lineage().descendsFrom("r0"));
    EXPECT_TRUE(next.lineage().descendsFrom("r1"));
    EXPECT_FALSE(next.lineage().descendsFrom("r9"));

    const VaultIndex decoded = VaultIndexCodec::decode(VaultIndexCodec::encode(next));
    EXPECT_EQ(decoded.lineage(), next.lineage());
    // The time is kept as text, so parsing it shows that a usable one was set and survived the
    // encoding.
    EXPECT_TRUE(parseIsoTimestamp(decoded.lineage().storedAt).has_value());
    // A fresh index is written exactly as before lineages existed.
    EXPECT_EQ(VaultIndexCodec::encode(VaultIndex()),
              R"({"version":1,"files":{},"directories":[]})");
}

}  // namespace
}  // namespace quillvex
