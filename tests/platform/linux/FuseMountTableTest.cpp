/*
 * Checks how mount points are read from text in the kernel's mountinfo form and how a folder is
 * matched against them, first with made-up tables and last with the process's own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/linux/FuseMountTable.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

using ::testing::ElementsAre;

// The fifth field is the mount point. The kernel writes special characters there in octal: \040 is
// a space and \134 a backslash, so the third line reads "My Vault/Y\x". The last line has too few
// fields and is passed over.
constexpr const char* kTable =
    "22 1 0:21 / /proc rw,nosuid shared:5 - proc proc rw\n"
    "71 29 0:45 / /home/ann/Quillvex/Z rw,nosuid,nodev,relatime - fuse.rclone :webdav: rw\n"
    "72 29 0:46 / /home/ann/My\\040Vault/Y\\134x rw - fuse.rclone :webdav: rw\n"
    "broken line\n";

TEST(FuseMountTableTest, ReadsMountPointsWithEscapesDecoded) {
    std::istringstream table(kTable);
    EXPECT_THAT(FuseMountTable::mountPoints(table),
                ElementsAre("/proc", "/home/ann/Quillvex/Z", "/home/ann/My Vault/Y\\x"));
}

TEST(FuseMountTableTest, MatchesTheFolderInAnySpelling) {
    TempDir dir;
    // Symbolic links are resolved first, so that the paths written into the table are in their
    // final form.
    const auto root = std::filesystem::canonical(dir.path());
    const auto table = root / "mountinfo";
    // Two mounts stacked on one folder, as while a lock covers the drive read-only.
    std::ofstream(table) << "71 29 0:45 / " << (root / "Q").string()
                         << " rw - fuse.rclone :webdav: rw\n"
                         << "73 71 0:47 / " << (root / "Q").string()
                         << " ro - fuse.rclone :webdav: ro\n";

    // Q is never created on disk, so matching has to work without the folder being there.
    EXPECT_TRUE(FuseMountTable::isMounted(root / "Q", table));
    EXPECT_TRUE(FuseMountTable::isMounted(root / "Q/", table));
    EXPECT_TRUE(FuseMountTable::isMounted(root / "sub" / ".." / "Q", table));
    // Neither a name that merely begins with Q nor the parent folder counts as the mount point.
    EXPECT_FALSE(FuseMountTable::isMounted(root / "Q2", table));
    EXPECT_FALSE(FuseMountTable::isMounted(root, table));
    EXPECT_EQ(FuseMountTable::mountCount(root / "Q/", table), 2u);
    EXPECT_EQ(FuseMountTable::mountCount(root / "Q2", table), 0u);
    // Listed but absent from disk: a mount that no longer answers.
    EXPECT_FALSE(FuseMountTable::isAnswering(root / "Q", table));
}

TEST(FuseMountTableTest, SeesTheProcessMounts) {
    EXPECT_TRUE(FuseMountTable::isMounted("/"));
    EXPECT_TRUE(FuseMountTable::isAnswering("/"));
}

}  // namespace
}  // namespace quillvex
