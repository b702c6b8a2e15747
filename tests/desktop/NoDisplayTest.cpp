/*
 * Launches the built application as a child process with no display and checks its exit status,
 * its message on standard error and the absence of leftovers. All of its folders lie in a
 * temporary one, so whatever it creates can be seen afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/ui/ShellTexts.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

// Where no window can be shown, the application explains and exits instead of Qt's abort, and
// leaves nothing behind (no instance socket, no preferences).
TEST(NoDisplayTest, WithoutADisplayTheApplicationPointsToTheCommandLine) {
    TempDir dir;
    const auto runtime = dir.path() / "run";
    std::filesystem::create_directories(runtime);
    // Access for the owner only, as the XDG rules demand of a runtime folder.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // The empty QT_QPA_PLATFORM rules out a value such as "offscreen", with which Qt would start
    // without any display.
    ChildProcess application(std::vector<std::string>{QUILLVEX_BINARY_DIR "/src/desktop/quillvex"},
                             std::map<std::string, std::string>{
                                 {"XDG_RUNTIME_DIR", runtime.string()},
                                 {"HOME", dir.path().string()},
                                 {"QUILLVEX_CONFIG_DIR", (dir.path() / "config").string()},
                                 {"DISPLAY", ""},
                                 {"WAYLAND_DISPLAY", ""},
                                 {"QT_QPA_PLATFORM", ""}});
    // Waiting comes first, so the error output read next is complete and the folders no longer
    // change.
    EXPECT_EQ(application.wait(), shelltexts::kNoGraphicalSessionStatus);
    const std::string said = application.err();
    EXPECT_NE(said.find("needs a graphical session"), std::string::npos) << said;
    EXPECT_NE(said.find("quillvex-cli status"), std::string::npos) << said;
    EXPECT_NE(said.find("quillvex-cli unlock"), std::string::npos) << said;
    EXPECT_TRUE(std::filesystem::is_empty(runtime));
    // The test never creates this folder itself, so its existence would mean the application had
    // got as far as its configuration.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config"));
}

}  // namespace
}  // namespace quillvex
