#include <gtest/gtest.h>

#include <fstream>

#include "platform/ApplicationFolders.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;

// A program run where it was built (or installed on Windows) has "assets" beside it; one
// installed under a prefix finds the folders the install rules fill, from its own folder.
TEST(ApplicationFoldersTest, AssetsBesideTheProgramWinOverTheInstalledLayout) {
    TempDir root;
    const fs::path bin = root.path() / "build" / "src" / "app" / "desktop";
    fs::create_directories(bin / "assets");

    const auto folders = ApplicationFolders::forExecutableIn(bin);
    EXPECT_EQ(folders.data, bin);
    EXPECT_EQ(folders.library, bin);
    EXPECT_EQ(folders.assets(), bin / "assets");
}

TEST(ApplicationFoldersTest, InstalledProgramFindsTheFoldersItsInstallRulesFill) {
    TempDir root;
    const fs::path prefix = root.path() / "opt" / "quillvex";
    const fs::path bin = prefix / QUILLVEX_INSTALL_BINDIR;
    fs::create_directories(bin);
    // A file named "assets" beside the program is not its assets folder.
    std::ofstream(bin / "assets") << "not a folder";

    const auto folders = ApplicationFolders::forExecutableIn(bin);
    EXPECT_EQ(folders.data, (prefix / QUILLVEX_INSTALL_DATADIR).lexically_normal());
    EXPECT_EQ(folders.library, (prefix / QUILLVEX_INSTALL_LIBDIR).lexically_normal());
    EXPECT_EQ(folders.assets(), (prefix / QUILLVEX_INSTALL_DATADIR / "assets").lexically_normal());
}

}  // namespace
}  // namespace quillvex
