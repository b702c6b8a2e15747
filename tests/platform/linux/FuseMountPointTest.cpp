/*
 * Follows a mount folder through its life in a temporary directory: made ready, locked, taken back
 * by the next mount, removed. Nothing is mounted, so the checks reach the folder itself, which a
 * real drive would cover.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/FuseMountPoint.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;

// Whether a file can be made in `folder`, as a program still writing to a lost drive would.
bool takesNewFiles(const fs::path& folder) {
    const auto probe = folder / "late.txt";
    const bool written = static_cast<bool>(std::ofstream(probe) << "late");
    // With an error_code, exists and remove do not throw on a locked folder, where false is the
    // wanted answer.
    std::error_code ignored;
    const bool there = fs::exists(probe, ignored);
    // A probe left behind would make the folder non-empty, and the next mount point would move it
    // aside.
    fs::remove(probe, ignored);
    return written && there;
}

TEST(FuseMountPointTest, LockedBeneathTheDriveItTakesNoFilesUntilTheNextMount) {
    TempDir root;
    const auto folder = root.path() / "Z";
    {
        FuseMountPoint point(folder);
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(takesNewFiles(folder));
        point.lockBeneath();
        EXPECT_FALSE(takesNewFiles(folder));
    }
    EXPECT_FALSE(takesNewFiles(folder)) << "stays locked once the mount is forgotten";
    EXPECT_TRUE(fs::is_empty(folder));

    FuseMountPoint next(folder);
    // A locked but empty folder is reused in place, not taken for one that holds files.
    EXPECT_EQ(next.movedAside(), std::nullopt);
    EXPECT_TRUE(takesNewFiles(folder)) << "the next mount takes it back";
    next.lockBeneath();
    next.remove();
    EXPECT_FALSE(fs::exists(folder)) << "removed after a saved drive, locked or not";
}

TEST(FuseMountPointTest, FolderHoldingFilesIsMovedAsideWhole) {
    TempDir root;
    const auto folder = root.path() / "Z";
    fs::create_directories(folder / "docs");
    std::ofstream(folder / "docs" / "stray.txt") << "stray";

    FuseMountPoint point(folder);
    ASSERT_TRUE(point.movedAside());
    const auto aside = *point.movedAside();
    EXPECT_EQ(aside.parent_path(), root.path());
    EXPECT_THAT(aside.filename().string(),
                ::testing::MatchesRegex(
                    R"(Z\.left-[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-[0-9]{2})"));
    std::ifstream moved(aside / "docs" / "stray.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "stray");
    // The old path is a folder again, new and empty, ready to be mounted on.
    EXPECT_TRUE(fs::is_empty(folder));

    // A second folder of files in the same second gets a name of its own.
    std::ofstream(folder / "again.txt") << "again";
    FuseMountPoint second(folder);
    ASSERT_TRUE(second.movedAside());
    EXPECT_NE(*second.movedAside(), aside);
    // The second file went to its own folder and was not merged into the first.
    EXPECT_TRUE(fs::exists(*second.movedAside() / "again.txt"));
}

TEST(FuseMountPointTest, PlaceThatCannotBeAFolderIsRefusedAndLeftAsItIs) {
    TempDir root;
    const auto place = root.path() / "Z";
    std::ofstream(place) << "a file";
    // The braces matter: with parentheses this statement would declare a variable named place
    // instead of building a mount point from it.
    EXPECT_THROW(FuseMountPoint{place}, std::runtime_error);
    // The file was neither replaced nor moved aside.
    std::ifstream kept(place);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "a file");
}

}  // namespace
}  // namespace quillvex
