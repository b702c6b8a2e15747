/*
 * Checks starting at login on Linux at two levels. The fixture drives the RunAtStartup facility
 * over an XdgAutostartStore in a temporary folder and looks at the desktop entry file that
 * results; setup must have given the facility a name and an executable before it can register or
 * answer. The later tests call xdgexec directly to check how a command is written to and read from
 * an Exec line. Both levels matter for the ownership rule, since an entry counts as ours only when
 * its command is exactly our executable.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/RunAtStartup.h"
#include "platform/linux/XdgAutostartExec.h"
#include "platform/linux/XdgAutostartStore.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

// A missing file reads as empty text, so comparing the result with a non-empty entry also fails if
// the file was deleted.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The autostart folder does not exist at first, so it is created here. Existing content is
// replaced, which lets a loop reuse one path.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class XdgRunAtStartupTest : public ::testing::Test {
  protected:
    // Runs after all the members below are built. They depend on each other in declaration order:
    // dir, then autostart, then store, then facility.
    XdgRunAtStartupTest() { facility.setup("Quillvex", exe); }

    TempDir dir;
    std::filesystem::path autostart = dir.path() / "config" / "autostart";
    std::shared_ptr<XdgAutostartStore> store = std::make_shared<XdgAutostartStore>(autostart);
    // The space in the path forces the Exec value to be quoted.
    std::string exe = "/opt/Quillvex App/bin/quillvex";
    RunAtStartup facility{store};
};

TEST_F(XdgRunAtStartupTest, RegisterWritesAnEntryThatLaunchesTheExecutableAndUnregisterDeletesIt) {
    // The autostart folder is not there yet, and that must read as "not registered" and not as an
    // error.
    EXPECT_FALSE(facility.isRegistered());

    facility.registerApplication();
    const auto entry = autostart / "Quillvex.desktop";
    const std::string text = readFile(entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/Quillvex App/bin/quillvex\"\n"), std::string::npos) << text;
    EXPECT_TRUE(facility.isRegistered());

    // Registering again overwrites rather than failing.
    facility.registerApplication();
    EXPECT_TRUE(facility.isRegistered());

    facility.unregisterApplication();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(facility.isRegistered());
    // Nothing left to delete: still fine.
    facility.unregisterApplication();
}

TEST_F(XdgRunAtStartupTest, AnEntryOfTheSameNameForAnotherCommandIsNotOursAndIsLeftInPlace) {
    const auto entry = autostart / "Quillvex.desktop";
    // Each entry fails the match for a different reason: another path, an extra argument, the
    // right Exec line in the wrong group, and no Exec line at all.
    const std::vector<std::string> foreignEntries = {
        "[Desktop Entry]\nType=Application\nExec=/usr/local/bin/quillvex\n",
        // Our executable, but with an argument: not the exact command.
        "[Desktop Entry]\nExec=\"/opt/Quillvex App/bin/quillvex\" --hidden\n",
        // Our executable under another group only.
        "[Desktop Action Open]\nExec=\"/opt/Quillvex App/bin/quillvex\"\n",
        "[Desktop Entry]\nType=Application\n",
    };
    for (const auto& foreign : foreignEntries) {
        writeFile(entry, foreign);
        EXPECT_FALSE(facility.isRegistered()) << foreign;
        // Must neither throw nor touch the file; the comparison after it would notice even a
        // rewritten entry.
        facility.unregisterApplication();
        EXPECT_EQ(readFile(entry), foreign);
    }
}

TEST_F(XdgRunAtStartupTest, AHandWrittenEntryWithOurExactCommandCountsAsRegistered) {
    // Leading comment, indentation, spaces around the equals sign and trailing blanks must all be
    // tolerated, since the decoded command is what counts and not the text of the line.
    writeFile(autostart / "Quillvex.desktop",
              "# written by hand\n[Desktop Entry]\nName=Quillvex\n  Exec = \"/opt/Quillvex "
              "App/bin/quillvex\"  \n");
    EXPECT_TRUE(facility.isRegistered());
}

TEST_F(XdgRunAtStartupTest, FailuresAreReportedAsErrors) {
    // Shares the store but has not been set up, so it has no name or command to work with.
    RunAtStartup notSetUp{store};
    EXPECT_THROW(notSetUp.isRegistered(), std::runtime_error);
    EXPECT_THROW(notSetUp.registerApplication(), std::runtime_error);
    EXPECT_THROW(notSetUp.setup("", exe), std::invalid_argument);
    EXPECT_THROW(notSetUp.setup("Quillvex", ""), std::invalid_argument);

    // The autostart folder cannot be created: a file stands where it should be.
    writeFile(dir.path() / "config" / "blocked", "x");
    RunAtStartup blocked{
        std::make_shared<XdgAutostartStore>(dir.path() / "config" / "blocked" / "autostart")};
    // Setup succeeds even though the folder is unusable; the failure shows only when the entry is
    // written.
    blocked.setup("Quillvex", exe);
    EXPECT_THROW(blocked.registerApplication(), std::runtime_error);

    // A name that would lead out of the folder.
    RunAtStartup escaping{store};
    // Setup takes this name too, and the refusal comes from registering. Followed literally it
    // would lead to config/Quillvex.desktop, one level above autostart, which is the file checked
    // for below.
    escaping.setup("../Quillvex", exe);
    EXPECT_THROW(escaping.registerApplication(), std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(autostart.parent_path() / "Quillvex.desktop"));
}

TEST(XdgAutostartExecTest, AnyExecutablePathSurvivesEncodingAndDecoding) {
    const std::vector<std::string> paths = {
        "/usr/bin/quillvex",
        "/home/ann/My Apps/quillvex",
        "/tmp/it's \"quoted\"/quillvex",
        "/tmp/$HOME/`id`/quillvex",
        "/tmp/100%/quillvex %f",
        "/tmp/back\\slash/quillvex",
        " /leading space",
        "/tmp/tab\there/new\nline",
        "/tmp/(paren)|pipe&amp;semi;<gt>~*?#",
    };
    // The paths hold characters with a meaning in Exec lines: quotes, dollar, backtick, backslash,
    // percent and blanks. Decoding must return exactly one argument, so no path may be split at
    // its spaces.
    for (const auto& path : paths) {
        const std::string exec = xdgexec::encode({path});
        // A desktop entry is read line by line, so a raw line break in the path would cut the
        // value short.
        EXPECT_EQ(exec.find('\n'), std::string::npos) << "one line per key: " << exec;
        EXPECT_EQ(xdgexec::decode(exec), std::vector<std::string>{path}) << exec;
    }
}

TEST(XdgAutostartExecTest, DecodesCommandsWrittenByOthers) {
    struct Case {
        std::string exec;
        std::vector<std::string> arguments;
    };
    // Two blanks in a row add no empty argument, while a quoted empty string does. The backslash
    // case holds four backslashes once the C++ literal is read: undoing the string escape leaves
    // two, undoing the quoting leaves one. A percent sign starts a field code, so a literal one is
    // written twice.
    const std::vector<Case> cases = {
        {"/usr/bin/app --flag value", {"/usr/bin/app", "--flag", "value"}},
        {"\"/opt/My App/app\"  -x", {"/opt/My App/app", "-x"}},
        {"app \"\"", {"app", ""}},
        {"\"a \\\\\\\\ b\"",
         {"a \\ b"}},  // a backslash, escaped for quotes and then for the string
        {"100%%", {"100%"}},
    };
    for (const auto& c : cases) EXPECT_EQ(xdgexec::decode(c.exec), c.arguments) << c.exec;
    // An open quote is an error; the rest of the line is not taken as the argument.
    EXPECT_THROW(xdgexec::decode("\"/opt/unterminated"), std::runtime_error);
}

}  // namespace
}  // namespace quillvex
