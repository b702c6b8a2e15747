/*
 * Builds a small copy of rclone's cache layout, where a JSON record under vfsMeta and the content
 * under vfs share one relative path, and checks which files are reported as not yet uploaded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/FuseVfsCache.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

void writeRecord(const std::filesystem::path& file, const std::string& json) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << json;
}

TEST(FuseVfsCacheTest, NamesRecordsNotYetUploadedByTheirPathInTheDriveWithTheirContent) {
    TempDir cache;
    const auto records = cache.path() / "vfsMeta" / ":webdav{Ytbxa}";
    const auto contents = cache.path() / "vfs" / ":webdav{Ytbxa}";
    EXPECT_THAT(FuseVfsCache::dirtyContents(cache.path()), ::testing::IsEmpty());  // no cache yet

    writeRecord(records / "uploaded.txt", R"({"Size": 5, "Fingerprint": "5", "Dirty": false})");
    writeRecord(records / "docs" / "open.txt", R"({"Size": 0, "Dirty": true})");
    // Cut off inside the "Dirty" key. Such a record cannot show that its upload was done, so it is
    // reported too.
    writeRecord(records / "half-written.txt", R"({"Size": 5, "Dir)");
    // Plain file contents beside the records are not records.
    writeRecord(cache.path() / "vfs" / ":webdav{Ytbxa}" / "open.txt", "Dirty");

    // The order counts here. Neither content file exists, so the paths are derived from the
    // records alone.
    EXPECT_THAT(
        FuseVfsCache::dirtyContents(cache.path()),
        ::testing::ElementsAre(HeldWrite{"docs/open.txt", contents / "docs" / "open.txt"},
                               HeldWrite{"half-written.txt", contents / "half-written.txt"}));
}

}  // namespace
}  // namespace quillvex
