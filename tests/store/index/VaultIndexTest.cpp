/*
 * Checks the path rules of the index: which parents are added for a path, what counts as a direct
 * child, how a listing is ordered, and that file and directory records do not exclude each other.
 * The tests work on an index in memory and compare plain path texts.
 */
#include <gtest/gtest.h>

#include "store/StoreTestSupport.h"
#include "store/index/VaultIndex.h"

namespace quillvex {
namespace {

using test::directoryPaths;

TEST(VaultIndexTest, EnsureParentsListsAncestorsOutermostFirst) {
    struct Case {
        std::vector<std::string> listed;
        std::string path;
        std::vector<std::string> expected;
    };
    // In the third case /a/b is already listed, so only /a and then /a/b/c are appended behind it.
    // The path itself is never added, whether it names a file or a directory.
    const std::vector<Case> cases = {
        {{}, "/a/b/c.txt", {"/a", "/a/b"}},
        {{}, "/top.txt", {}},
        {{"/a/b"}, "/a/b/c/d", {"/a/b", "/a", "/a/b/c"}},  // listed ones stay where they are
    };
    for (const auto& c : cases) {
        VaultIndex index;
        for (const auto& d : c.listed) index.addDirectory(d);
        index.ensureParents(c.path);
        EXPECT_EQ(directoryPaths(index), c.expected) << c.path;
    }
}

TEST(VaultIndexTest, DirectChildRule) {
    struct Case {
        const char* parent;
        const char* child;
        bool expected;
    };
    // What follows the parent and its slash must be a non-empty name without another slash: /ab
    // lacks the slash, and /a/ leaves no name.
    const Case cases[] = {
        {"/", "/a", true},          {"/", "/a/b", false},    {"/", "/", false},
        {"/", "a", false},          {"/a", "/a/b", true},    {"/a", "/a/b/c", false},
        {"/a", "/ab", false},       {"/a", "/a/", false},    {"/a", "/a", false},
        {"/a b", "/a b/c d", true}, {"/a", "/b/a/c", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VaultIndex::isDirectChild(c.parent, c.child), c.expected)
            << c.parent << " / " << c.child;
    }
}

TEST(VaultIndexTest, ListsFilesInIndexOrderThenDirectoriesInListOrder) {
    VaultIndex index;
    index.addDirectory("/d/z");
    index.putFile("/d/y.txt", {"u1", 1, "t"});
    index.addDirectory("/d/a");
    index.putFile("/d/b.txt", {"u2", 2, "t"});
    index.putFile("/d/z/deep.txt", {"u3", 3, "t"});
    index.putFile("/other.txt", {"u4", 4, "t"});

    // Files come first although /d/z was added before them.
    const auto children = index.listChildren("/d");
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[0], (VaultChild{"/d/y.txt", false, FileEntry{"u1", 1, "t"}}));
    EXPECT_EQ(children[1], (VaultChild{"/d/b.txt", false, FileEntry{"u2", 2, "t"}}));
    EXPECT_EQ(children[2], (VaultChild{"/d/z", true, std::nullopt}));
    EXPECT_EQ(children[3], (VaultChild{"/d/a", true, std::nullopt}));

    // The directory /d is missing here because adding entries below it did not list it;
    // ensureParents is the call that does.
    const auto top = index.listChildren("/");
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].path, "/other.txt");
}

TEST(VaultIndexTest, RootIsAlwaysADirectoryAndFilesAndDirectoriesAreIndependent) {
    VaultIndex index;
    EXPECT_TRUE(index.isDirectory("/"));
    index.putFile("/both", {"u", 0, std::nullopt});
    EXPECT_FALSE(index.isDirectory("/both"));
    EXPECT_TRUE(index.addDirectory("/both"));
    // The result tells whether the path was newly listed, so a repeat gives false.
    EXPECT_FALSE(index.addDirectory("/both"));
    EXPECT_TRUE(index.isDirectory("/both"));
    EXPECT_TRUE(index.isFile("/both"));
}

}  // namespace
}  // namespace quillvex
