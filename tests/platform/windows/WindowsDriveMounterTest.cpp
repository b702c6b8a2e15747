/*
 * Checks WindowsDriveMounter by the exact list of steps it takes, recorded by
 * RecordingProcessRunner. The fixture holds the runner and the options; a test adjusts these
 * first, builds the mounter from them, calls it, and then compares the steps in order. The mount
 * and unmount tests cover the plan for a drive letter, failing tools and the handling of the
 * mounter's own rclone process. The ensureRclone tests let a hook on the runner put down the
 * archive that a download would have left. The remaining tests cover WinFsp detection and how text
 * is quoted for PowerShell.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/RcloneLoginCheck.h"
#include "platform/RecordingProcessRunner.h"
#include "platform/windows/WindowsDriveMounter.h"
#include "platform/windows/WindowsDriveMounterCommands.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

using Step = RecordingProcessRunner::Step;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kRclone = "C:\\Users\\ann\\AppData\\Roaming\\Quillvex\\rclone.exe";
// The icon expected while no system root is set in the options, so the tests that use it rely on
// the default.
constexpr const char* kIcon = "C:\\Windows\\System32\\imageres.dll,104";

// Shared setup for all mounter tests. Both folders that the mounter works on lie in temporary
// directories, and the runner is shared so that the test can read its steps after the call.
class WindowsDriveMounterTest : public ::testing::Test {
  protected:
    WindowsDriveMounterTest() : runner_(std::make_shared<RecordingProcessRunner>()) {
        options_.appSupportFolder = appSupport_.path();
        options_.rcloneArchiveUrl =
            "https://downloads.rclone.org/v1.66.0/rclone-v1.66.0-windows-amd64.zip";
        // Unmount deletes this folder, so it points into a temporary directory. The del command in
        // the expected clean-up plan keeps naming the fixed Windows path.
        options_.webDavCacheFolder = cacheRoot_.path() / "Tfs_DAV";
        // Records the delay and does not sleep. That keeps the tests fast and also fixes the place
        // of the pause among the other steps.
        options_.pause = [this](std::chrono::milliseconds delay) {
            runner_->steps.push_back(RecordingProcessRunner::paused(delay.count()));
        };
    }

    // Takes runner_ and options_ as they are at the moment of the call, so a test must change the
    // options before it.
    WindowsDriveMounter mounter() { return WindowsDriveMounter(runner_, options_); }

    // Puts the archive where the fetch script would have saved it. Binary mode keeps the bytes
    // unchanged, which matters because their digest is checked.
    void writeArchive(const std::string& content) {
        std::ofstream(appSupport_.path() / "rclone.zip", std::ios::binary) << content;
    }

    TempDir appSupport_;
    TempDir cacheRoot_;
    std::shared_ptr<RecordingProcessRunner> runner_;
    WindowsDriveMounter::Options options_;
};

// Only the port varies, so two mounts can be told apart by the address in their rclone command.
DriveServer serverAt(std::uint16_t port) {
    return {port, "quillvex", SecretString("9f5ba20053f3e4cffb35eb4710a66388")};
}

// The one place that spells out the expected rclone command line. It contains no user name or
// password; the plan test checks separately that these travel in the environment.
ProcessCommand rcloneMount(const std::string& drive, const std::string& port) {
    return {kRclone,
            {"mount", ":webdav:", drive, "--webdav-url", "http://127.0.0.1:" + port,
             "--vfs-cache-mode", "off", "--network-mode=false", "--volname", "Quillvex"}};
}

// The same letter in two spellings: with the colon for net use and rclone, and bare for the
// registry paths.
struct DrivePlan {
    std::string drive;
    std::string bare;
};

class WindowsDrivePlanTest : public WindowsDriveMounterTest,
                             public ::testing::WithParamInterface<DrivePlan> {};

// The old mapping is removed before rclone starts, and the icon is set only after the pause, when
// the drive has had time to appear. The icon is then written in three places, once by PowerShell
// and twice by reg.exe. ElementsAre compares the whole list, so an extra, missing or reordered
// step fails the test.
TEST_P(WindowsDrivePlanTest, MountRunsThePlanInOrderForTheLetter) {
    const auto& [drive, L] = GetParam();
    auto subject = mounter();
    subject.mount(DriveLetter::parse(drive), serverAt(51234), kRclone);

    EXPECT_THAT(
        runner_->steps,
        ElementsAre(
            RecordingProcessRunner::ran({"cmd.exe", {"/c", "net use " + drive + " /delete /y"}}),
            RecordingProcessRunner::started(rcloneMount(drive, "51234")),
            RecordingProcessRunner::paused(1500),
            RecordingProcessRunner::ran(
                {"powershell.exe",
                 {"-Command",
                  "New-Item -Path \"HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer"
                  "\\DriveIcons\\" +
                      L +
                      "\\DefaultIcon\" -Force; Set-Item -Path \"HKCU:\\Software\\Microsoft\\"
                      "Windows\\CurrentVersion\\Explorer\\DriveIcons\\" +
                      L + "\\DefaultIcon\" -Value \"" + kIcon + "\""}}),
            RecordingProcessRunner::ran(
                {"reg.exe",
                 {"add",
                  "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\" + L +
                      "\\DefaultIcon",
                  "/ve", "/d", kIcon, "/f"}}),
            RecordingProcessRunner::ran(
                {"reg.exe",
                 {"add",
                  "HKCU\\Software\\Classes\\Applications\\Explorer.exe\\Drives\\" + L +
                      "\\DefaultIcon",
                  "/ve", "/d", kIcon, "/f"}})));
    // The server's login goes to rclone in its environment, never on its command line.
    test::expectLoginInEnvironmentOnly(runner_->steps.at(1).command, serverAt(51234));
}

// No mount came before, so the list starts with the machine-wide taskkill and has no Terminate
// step. The clean-up then undoes the mapping and the three icon places in the order in which mount
// set them, and the cache comes last.
TEST_P(WindowsDrivePlanTest, UnmountWithNothingRunningRunsTheCleanUpPlanInOrder) {
    const auto& [drive, L] = GetParam();
    // The subfolder makes the cache folder non-empty, so deleting it has to be recursive.
    std::filesystem::create_directories(options_.webDavCacheFolder / "cached");
    auto subject = mounter();
    subject.unmount(DriveLetter::parse(drive));

    EXPECT_THAT(
        runner_->steps,
        ElementsAre(
            RecordingProcessRunner::ran({"taskkill.exe", {"/f", "/im", "rclone.exe"}}),
            RecordingProcessRunner::ran({"cmd.exe", {"/c", "net use " + drive + " /delete /y"}}),
            RecordingProcessRunner::ran(
                {"powershell.exe",
                 {"-Command",
                  "Remove-Item -Path \"HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                  "Explorer\\DriveIcons\\" +
                      L + "\" -Recurse -ErrorAction SilentlyContinue"}}),
            RecordingProcessRunner::ran(
                {"reg.exe",
                 {"delete",
                  "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\" + L,
                  "/f"}}),
            RecordingProcessRunner::ran(
                {"reg.exe",
                 {"delete", "HKCU\\Software\\Classes\\Applications\\Explorer.exe\\Drives\\" + L,
                  "/f"}}),
            RecordingProcessRunner::ran(
                {"cmd.exe",
                 {"/c",
                  "del /f /s /q \"C:\\Windows\\ServiceProfiles\\LocalService\\AppData\\Local\\Temp"
                  "\\TfsStore\\Tfs_DAV\\*\""}})));
    // The del command is only recorded, so the folder must have been removed by the mounter
    // itself.
    EXPECT_FALSE(std::filesystem::exists(options_.webDavCacheFolder));
}

// Two letters show that none is fixed in the plan. The bare form serves as the test name because
// the colon is not allowed there.
INSTANTIATE_TEST_SUITE_P(Letters, WindowsDrivePlanTest,
                         ::testing::Values(DrivePlan{"Z:", "Z"}, DrivePlan{"Y:", "Y"}),
                         [](const auto& info) { return info.param.bare; });

TEST_F(WindowsDriveMounterTest, SecondMountEndsTheFirstRcloneBeforeAnythingElse) {
    auto subject = mounter();
    subject.mount(DriveLetter::parse("Z:"), serverAt(1111), kRclone);
    // Drops the steps of the first mount, so that index 0 is the first thing the second mount
    // does.
    runner_->steps.clear();
    subject.mount(DriveLetter::parse("Z:"), serverAt(2222), kRclone);

    ASSERT_GE(runner_->steps.size(), 3u);
    // The recorded step carries port 1111, which proves that the process ended is the one from the
    // first mount and not the new one.
    EXPECT_EQ(runner_->steps[0], RecordingProcessRunner::terminated(rcloneMount("Z:", "1111")));
    EXPECT_EQ(runner_->steps[1].command.program, "cmd.exe");
    EXPECT_EQ(runner_->steps[2], RecordingProcessRunner::started(rcloneMount("Z:", "2222")));
}

TEST_F(WindowsDriveMounterTest, UnmountEndsOwnRcloneBeforeTheMachineWideKill) {
    auto subject = mounter();
    subject.mount(DriveLetter::parse("Z:"), serverAt(1111), kRclone);
    runner_->steps.clear();
    // The mounter ends the process it holds a handle for, and the kill by name follows for any
    // other rclone.exe.
    subject.unmount(DriveLetter::parse("Z:"));
    subject.unmount(DriveLetter::parse("Z:"));

    ASSERT_GE(runner_->steps.size(), 2u);
    EXPECT_EQ(runner_->steps[0], RecordingProcessRunner::terminated(rcloneMount("Z:", "1111")));
    EXPECT_EQ(runner_->steps[1].command.program, "taskkill.exe");
    // The handle is forgotten: the second unmount has no process of its own to end.
    EXPECT_EQ(std::count_if(runner_->steps.begin(), runner_->steps.end(),
                            [](const Step& step) { return step.kind == Step::Kind::Terminate; }),
              1);
}

TEST_F(WindowsDriveMounterTest, FailingToolsDoNotStopMountOrUnmount) {
    // Covers both ways a tool can fail: reg.exe cannot be started at all, and every other command
    // that is run ends with code 5.
    runner_->exitCode = [](const ProcessCommand& command) -> int {
        if (command.program == "reg.exe") {
            throw ProcessStartError("Cannot start reg.exe");
        }
        return 5;
    };
    auto subject = mounter();
    subject.mount(DriveLetter::parse("Z:"), serverAt(1111), kRclone);
    // The six are net use, the rclone start, the pause and the three icon steps.
    EXPECT_EQ(runner_->steps.size(), 6u);  // every icon step still ran after failures

    runner_->steps.clear();
    subject.unmount(DriveLetter::parse("Z:"));
    // One Terminate for the mounted rclone plus the six steps of the clean-up plan.
    EXPECT_EQ(runner_->steps.size(), 7u);
    // Argument 0 is /c and argument 1 is the command text. Seeing del here shows that the plan was
    // carried through to its last step.
    EXPECT_EQ(runner_->steps.back().command.args.at(1).substr(0, 7), "del /f ");
}

TEST_F(WindowsDriveMounterTest, RcloneThatCannotStartFailsTheMountBeforeTheIcon) {
    // Unlike the failing tools above, rclone is the one program mount cannot do without, so its
    // start error must reach the caller.
    runner_->onStart = [](const ProcessCommand&) {
        throw ProcessStartError("Cannot start rclone.exe: not found");
    };
    auto subject = mounter();
    EXPECT_THROW(subject.mount(DriveLetter::parse("Z:"), serverAt(1111), kRclone),
                 ProcessStartError);
    // Only the net use step is recorded: no pause and no icon command may follow a failed start.
    ASSERT_EQ(runner_->steps.size(), 1u);
    EXPECT_EQ(runner_->steps[0].command.program, "cmd.exe");
}

// One row of the detection table: what reg.exe answers for each registry view, or that it cannot
// start, followed by the expected result and the number of queries made.
struct WinFspCase {
    const char* name;
    int wow64Exit;
    int nativeExit;
    bool throws;
    bool installed;
    std::size_t queries;
};

class WinFspDetectionTest : public WindowsDriveMounterTest,
                            public ::testing::WithParamInterface<WinFspCase> {};

TEST_P(WinFspDetectionTest, AnswersFromTheRegistryQueries) {
    const auto& param = GetParam();
    // Argument 1 is the registry key, and its text decides which of the two exit codes the fake
    // reg.exe returns. With throws set, neither code is used.
    runner_->exitCode = [&param](const ProcessCommand& command) {
        if (param.throws) {
            throw ProcessStartError("Cannot start reg.exe");
        }
        return command.args.at(1).find("WOW6432Node") != std::string::npos ? param.wow64Exit
                                                                           : param.nativeExit;
    };
    auto subject = mounter();
    // Exit code 0 from a query means that the key exists, which is all the detection goes by.
    EXPECT_EQ(subject.isWinFspInstalled(), param.installed);
    // The 32-bit view is asked first and a hit there ends the search, so the first case expects
    // one query. After a miss or a start error the native view is asked as well, which makes two.
    ASSERT_EQ(runner_->steps.size(), param.queries);
    EXPECT_EQ(
        runner_->steps[0],
        RecordingProcessRunner::ran({"reg.exe", {"query", "HKLM\\SOFTWARE\\WOW6432Node\\WinFsp"}}));
    if (param.queries == 2) {
        EXPECT_EQ(runner_->steps[1],
                  RecordingProcessRunner::ran({"reg.exe", {"query", "HKLM\\SOFTWARE\\WinFsp"}}));
    }
}

// In the last case both codes are 0 and would mean "installed". The expected answer is still no,
// because reg.exe throws before a code is returned.
INSTANTIATE_TEST_SUITE_P(Views, WinFspDetectionTest,
                         ::testing::Values(WinFspCase{"OnlyThe32BitView", 0, 1, false, true, 1},
                                           WinFspCase{"OnlyTheNativeView", 1, 0, false, true, 2},
                                           WinFspCase{"Neither", 1, 1, false, false, 2},
                                           WinFspCase{"RegExeMissing", 0, 0, true, false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty root is treated like an unset one; otherwise the icon path would start at \System32
// with no drive in front.
TEST(WindowsDriveIconTest, FollowsSystemRootWithTheDefaultWhenUnsetOrEmpty) {
    EXPECT_EQ(WindowsDriveMounterCommands::driveIcon(std::nullopt), kIcon);
    EXPECT_EQ(WindowsDriveMounterCommands::driveIcon(""), kIcon);
    EXPECT_EQ(WindowsDriveMounterCommands::driveIcon("E:\\WINNT"),
              "E:\\WINNT\\System32\\imageres.dll,104");
}

TEST_F(WindowsDriveMounterTest, IconTextCannotRunPowerShellCode) {
    // Holds the characters that are special inside a double-quoted PowerShell string: the dollar
    // sign, which starts an expression, the double quote and the backtick.
    options_.systemRoot = "C:\\$(Stop-Computer)\"`";
    auto subject = mounter();
    subject.mount(DriveLetter::parse("Z:"), serverAt(1111), kRclone);
    // Step 3 is the PowerShell icon command, after net use, the rclone start and the pause. Each
    // special character must have a backtick in front, so that PowerShell takes it as text: $(
    // becomes `$( and the single backtick becomes two.
    const auto& script = runner_->steps.at(3).command.args.at(1);
    EXPECT_THAT(script, HasSubstr("-Value \"C:\\`$(Stop-Computer)`\"``\\System32"));
    // reg.exe receives the value as a plain argument, unchanged.
    EXPECT_EQ(runner_->steps.at(4).command.args.at(4),
              "C:\\$(Stop-Computer)\"`\\System32\\imageres.dll,104");
}

// Checks the values used outside the tests. The fixture replaces the cache folder, so a wrong
// default would go unnoticed elsewhere, and the delay is the 1500 ms pause that the mount plan
// expects.
TEST(WindowsDriveMounterDefaultsTest, UseTheFixedDownloadAndCacheLocations) {
    const auto options = WindowsDriveMounter::defaultOptions();
    EXPECT_EQ(options.rcloneArchiveUrl,
              "https://downloads.rclone.org/v1.66.0/rclone-v1.66.0-windows-amd64.zip");
    EXPECT_EQ(
        options.webDavCacheFolder.string(),
        "C:\\Windows\\ServiceProfiles\\LocalService\\AppData\\Local\\Temp\\TfsStore\\Tfs_DAV");
    EXPECT_EQ(options.settleDelay, std::chrono::milliseconds(1500));
}

// --- ensureRclone ---

std::string fetchScript(const std::filesystem::path& folder) {
    // The expected download command. The folder is put between single quotes unchanged, so this
    // helper is right only for paths without an apostrophe, where no doubling is needed.
    return "Set-Location -Path '" + folder.string() +
           "'; [Net.ServicePointManager]::SecurityProtocol = [Net.SecurityProtocolType]::Tls12; "
           "Invoke-WebRequest -Uri "
           "'https://downloads.rclone.org/v1.66.0/rclone-v1.66.0-windows-amd64.zip' -OutFile "
           "'rclone.zip';";
}

// The archive holds rclone.exe inside a folder named after the version. It is therefore unpacked
// into rclone-temp, the program is copied out, and both the temporary folder and the archive are
// removed.
std::string unpackScript(const std::filesystem::path& folder) {
    return "Set-Location -Path '" + folder.string() +
           "'; Expand-Archive -Path 'rclone.zip' -DestinationPath 'rclone-temp' -Force; "
           "Copy-Item 'rclone-temp\\rclone-v1.66.0-windows-amd64\\rclone.exe' -Destination "
           "'rclone.exe' -Force; Remove-Item -Recurse -Force 'rclone-temp', 'rclone.zip'";
}

// SHA-256 of the three bytes "abc" (FIPS 180-2 example).
constexpr const char* kAbcSha256 =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A program already in place ends the call before the runner is used, so no archive and no digest
// are needed.
TEST_F(WindowsDriveMounterTest, PresentRcloneIsReturnedWithoutFetching) {
    std::ofstream(appSupport_.path() / "rclone.exe") << "binary";
    EXPECT_EQ(mounter().ensureRclone(), appSupport_.path() / "rclone.exe");
    EXPECT_TRUE(runner_->steps.empty());
}

TEST_F(WindowsDriveMounterTest, FetchedArchiveMatchingThePinnedDigestIsUnpacked) {
    // The digest of "abc" in capitals, so the comparison has to ignore letter case.
    options_.rcloneArchiveSha256 =
        "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    // The hook is called for the unpack command as well as for the fetch. The existence check
    // makes it write the archive only when none is there, which is during the fetch.
    runner_->onRun = [this](const ProcessCommand&) {
        if (!std::filesystem::exists(appSupport_.path() / "rclone.zip")) writeArchive("abc");
    };
    // The path is the result even though the recorded unpack command puts no file there.
    EXPECT_EQ(mounter().ensureRclone(), appSupport_.path() / "rclone.exe");
    EXPECT_THAT(
        runner_->steps,
        ElementsAre(RecordingProcessRunner::ran(
                        {"powershell.exe", {"-Command", fetchScript(appSupport_.path())}}),
                    RecordingProcessRunner::ran(
                        {"powershell.exe", {"-Command", unpackScript(appSupport_.path())}})));
}

// One archive that must be refused: the digest set in the options, the bytes that the fetch
// delivers, and a part of the expected error message.
struct ArchiveCase {
    const char* name;
    const char* pinned;
    const char* content;
    const char* error;
};

class RcloneArchiveRefusalTest : public WindowsDriveMounterTest,
                                 public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(RcloneArchiveRefusalTest, ArchiveIsDeletedAndNeverUnpacked) {
    const auto& param = GetParam();
    options_.rcloneArchiveSha256 = param.pinned;
    // The only run expected here is the fetch, so the hook can write the archive without looking
    // at the command.
    runner_->onRun = [this, &param](const ProcessCommand&) { writeArchive(param.content); };
    auto subject = mounter();
    try {
        subject.ensureRclone();
        // Reached only if nothing was thrown. It ends the test, so the checks below run only after
        // a refusal.
        FAIL() << "an unverified archive was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr(param.error));
    }
    // The check comes between fetching and unpacking, so a refused archive leads to no second
    // command.
    EXPECT_EQ(runner_->steps.size(), 1u);  // only the fetch
    // Deleting the refused archive keeps it from being found by a later call.
    EXPECT_FALSE(std::filesystem::exists(appSupport_.path() / "rclone.zip"));
}

// "abd" differs from the expected "abc" in one letter, which is enough for a mismatch. In the
// second case the content is right but no digest is set, and that must be an error too: without a
// digest nothing may be unpacked.
INSTANTIATE_TEST_SUITE_P(
    Archives, RcloneArchiveRefusalTest,
    ::testing::Values(ArchiveCase{"AlteredContent", kAbcSha256, "abd", "does not match"},
                      ArchiveCase{"NoPinnedDigest", "", "abc", "no SHA-256 digest"}),
    [](const auto& info) { return std::string(info.param.name); });

// No hook writes an archive here, so the fetch leaves nothing behind. That is not an error for
// ensureRclone: it skips the digest check and the unpacking and returns the path where the program
// would be.
TEST_F(WindowsDriveMounterTest, FailedFetchStillAnswersThePathAndCreatesTheFolder) {
    // A folder that does not exist yet, with blanks in its name; it has to be created before the
    // script can change into it.
    options_.appSupportFolder = appSupport_.path() / "not yet there";
    EXPECT_EQ(mounter().ensureRclone(), options_.appSupportFolder / "rclone.exe");
    EXPECT_TRUE(std::filesystem::is_directory(options_.appSupportFolder));
    EXPECT_EQ(runner_->steps.size(), 1u);
}

// A text and the complete PowerShell literal expected for it, with the enclosing single quotes
// included.
struct LiteralCase {
    const char* name;
    const char* text;
    const char* literal;
};

class PowerShellLiteralTest : public ::testing::TestWithParam<LiteralCase> {};

// Inside a single-quoted literal nothing is expanded, and a quote is written by doubling it. An
// undoubled one would end the literal, and the rest of the path would be read as code.
TEST_P(PowerShellLiteralTest, QuotesEndNoLiteral) {
    EXPECT_EQ(WindowsDriveMounterCommands::powerShellLiteral(GetParam().text), GetParam().literal);
}

// O'Brien must become 'O''Brien', and the typographic apostrophe is doubled in the same way, as
// all three of its UTF-8 bytes. Its literal is split before "Brien" because B is a hex digit and
// would be drawn into the escape. Double quotes and $x stay as they are, and an empty text still
// gives a pair of quotes, so that the command keeps its argument.
INSTANTIATE_TEST_SUITE_P(
    Texts, PowerShellLiteralTest,
    ::testing::Values(LiteralCase{"Plain", "C:\\Users\\ann", "'C:\\Users\\ann'"},
                      LiteralCase{"Apostrophe", "C:\\Users\\O'Brien", "'C:\\Users\\O''Brien'"},
                      // U+2019 closes a PowerShell literal; U+201C and U+201D do not.
                      LiteralCase{"TypographicApostrophe",
                                  "C:\\Users\\O\xE2\x80\x99"
                                  "Brien",
                                  "'C:\\Users\\O\xE2\x80\x99\xE2\x80\x99"
                                  "Brien'"},
                      LiteralCase{"TypographicDoubleQuotes",
                                  "C:\\Users\\\xE2\x80\x9C"
                                  "$x\xE2\x80\x9D",
                                  "'C:\\Users\\\xE2\x80\x9C"
                                  "$x\xE2\x80\x9D'"},
                      LiteralCase{"Empty", "", "''"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillvex
