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

TEST(FuseVfsCacheTest, CountsRecordsNotYetUploaded) {
    TempDir cache;
    const auto records = cache.path() / "vfsMeta" / ":webdav{Ytbxa}";
    EXPECT_EQ(FuseVfsCache::dirtyFiles(cache.path()), 0u);  // no cache written yet

    writeRecord(records / "uploaded.txt", R"({"Size": 5, "Fingerprint": "5", "Dirty": false})");
    writeRecord(records / "docs" / "open.txt", R"({"Size": 0, "Dirty": true})");
    writeRecord(records / "half-written.txt", R"({"Size": 5, "Dir)");
    // Plain file contents beside the records are not records.
    writeRecord(cache.path() / "vfs" / ":webdav{Ytbxa}" / "open.txt", "Dirty");

    EXPECT_EQ(FuseVfsCache::dirtyFiles(cache.path()), 2u);
}

}  // namespace
}  // namespace quillvex
