/*
 * Drives the mounter through failing mounts of Q:, with no real FUSE mount. The fixture keeps its
 * folders in a temporary directory; a test then passes either a runner that only records commands
 * or the real runner with a shell script in rclone's place. Neither brings a drive up, so mount
 * ends in an exception, and mountError turns that into text to check beside the recorded steps and
 * what is left on disk. Tests that change options_ do so before they build the mounter from it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/RcloneLoginCheck.h"
#include "platform/RecordingProcessRunner.h"
#include "platform/linux/FuseDriveMounter.h"
#include "platform/linux/PosixProcessRunner.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

class FuseDriveMounterTest : public ::testing::Test {
  protected:
    FuseDriveMounterTest() {
        options_.mountRoot = dir_.path() / "mounts";
        options_.cacheRoot = dir_.path() / "cache";
        // Long enough for a script to start and write its file, short enough that a mount that
        // never appears fails quickly.
        options_.readyTimeout = 300ms;
    }

    // A stand-in for rclone: a shell script given as the rclone executable.
    std::filesystem::path script(const std::string& name, const std::string& body) {
        const auto path = dir_.path() / name;
        // The unnamed stream closes the file at the end of this statement. Linux refuses to
        // execute a file that is still open for writing, so a named stream living until the return
        // would risk that.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        // The new file has no execute permission, and the runner starts it as a program, not as an
        // argument to sh.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    // Gives "mounted" when nothing was thrown, so a test expecting an error fails with that word
    // in its message. Exceptions not derived from std::runtime_error pass through and fail the
    // test.
    std::string mountError(FuseDriveMounter& mounter, const std::filesystem::path& rclone) {
        try {
            mounter.mount(DriveLetter::parse("Q:"), server_, rclone);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "mounted";
    }

    TempDir dir_;
    FuseDriveMounter::Options options_;
    // Only a source for rclone's arguments and environment: no test starts a server on this port.
    const DriveServer server_{8080, "quillvex", SecretString("b1f7c76e01285b9fded361e0d77dfa7e")};
};

TEST_F(FuseDriveMounterTest, DriverNeedsTheDeviceAndFusermount) {
    struct Case {
        std::filesystem::path device;
        std::string fusermount;
        bool usable;
    };
    // /dev/null is a device that exists and sh a program on the PATH. The second row takes away
    // only the device and the third only the program, so each is shown to be needed by itself.
    const Case cases[] = {{"/dev/null", "sh", true},
                          {dir_.path() / "no-device", "sh", false},
                          {"/dev/null", "quillvex-no-fusermount", false}};
    for (const auto& c : cases) {
        options_.fuseDevice = c.device;
        options_.fusermount = c.fusermount;
        // Built anew for each row, so that its answer comes from that row's options.
        FuseDriveMounter mounter(std::make_shared<RecordingProcessRunner>(), options_);
        EXPECT_EQ(mounter.isWinFspInstalled(), c.usable) << c.device << " " << c.fusermount;
    }
}

TEST_F(FuseDriveMounterTest, RcloneIsFoundOnThePathOrReportedMissing) {
    options_.rclone = "sh";
    // The bare name "sh" has to come back as a full path.
    EXPECT_TRUE(FuseDriveMounter(std::make_shared<RecordingProcessRunner>(), options_)
                    .ensureRclone()
                    .is_absolute());

    options_.rclone = "quillvex-no-rclone";
    FuseDriveMounter missing(std::make_shared<RecordingProcessRunner>(), options_);
    try {
        missing.ensureRclone();
        // FAIL records the failure and returns from the test; it does not throw, so the catch
        // below cannot take it for the expected error.
        FAIL() << "a missing rclone was reported as present";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("rclone was not found"));
        EXPECT_THAT(error.what(), HasSubstr("install the rclone package"));
    }
}

// Files in the mount point are never mixed into the drive nor a reason to refuse it.
TEST_F(FuseDriveMounterTest, MountPointNamedAfterTheLetterIsMovedAsideWhenNotEmpty) {
    auto runner = std::make_shared<RecordingProcessRunner>();
    // The recording runner mounts nothing, so waiting is pointless. With no wait the mount gives
    // up at once, yet its start of rclone is still recorded.
    options_.readyTimeout = 0ms;
    FuseDriveMounter mounter(runner, options_);
    const auto mountPoint = mounter.mountPointFor(DriveLetter::parse("Q:"));
    EXPECT_EQ(mountPoint, options_.mountRoot / "Q");
    std::filesystem::create_directories(mountPoint);
    std::ofstream(mountPoint / "notes.txt") << "mine";

    EXPECT_THAT(mountError(mounter, "/usr/bin/rclone"), HasSubstr("did not appear"));
    ASSERT_FALSE(runner->steps.empty());
    // Argument 2 follows "mount" and ":webdav:", so it is the folder rclone mounts on: still the
    // original path, not the one the files went to.
    EXPECT_EQ(runner->steps[0].command.args.at(2), mountPoint.string()) << "rclone was started";
    std::vector<std::filesystem::path> aside;
    // The mount point itself is passed over, so the count below holds whether or not the failed
    // mount left it there.
    for (const auto& entry : std::filesystem::directory_iterator(options_.mountRoot)) {
        if (entry.path() != mountPoint) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_THAT(aside[0].filename().string(), ::testing::StartsWith("Q.left-"));
    EXPECT_TRUE(std::filesystem::exists(aside[0] / "notes.txt"));
    // The notice outlives the failed mount, since the files were moved all the same. Taking it
    // also clears it, which the second call shows.
    const auto notice = mounter.takeMountNotice();
    ASSERT_TRUE(notice);
    EXPECT_THAT(*notice, HasSubstr("\"" + mountPoint.string() + "\""));
    EXPECT_THAT(*notice, HasSubstr("\"" + aside[0].string() + "\""));
    EXPECT_EQ(mounter.takeMountNotice(), std::nullopt) << "told once";
}

TEST_F(FuseDriveMounterTest, RcloneIsStartedOnTheMountPointWithAPrivateCache) {
    auto runner = std::make_shared<RecordingProcessRunner>();
    options_.readyTimeout = 0ms;
    FuseDriveMounter mounter(runner, options_);
    // With the parent folder open to everyone, privacy has to come from the cache folder's own
    // mode, checked below.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);  // others may look

    EXPECT_THAT(mountError(mounter, "/usr/bin/rclone"), HasSubstr("did not appear"));

    ASSERT_GE(runner->steps.size(), 1u);
    const auto& command = runner->steps[0].command;
    EXPECT_EQ(command.program, "/usr/bin/rclone");
    // The first 13 arguments are compared as one list, order included. It ends with --cache-dir,
    // so argument 13 is that option's value.
    const std::vector<std::string> head(command.args.begin(), command.args.begin() + 13);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "mount", ":webdav:", (options_.mountRoot / "Q").string(), "--webdav-url",
                        "http://127.0.0.1:8080", "--vfs-cache-mode", "writes", "--vfs-write-back",
                        "2s", "--network-mode=false", "--volname", "Quillvex", "--cache-dir"}));
    EXPECT_EQ(command.args.at(13), (options_.cacheRoot / "vfs-Q").string());
    // Arguments 14 to 16 are not checked here. The positions are fixed, so an option added before
    // this one shifts these numbers.
    EXPECT_EQ(command.args.at(17), "--rc-addr");
    // rfind with position 0 can match only at the very start, which makes this a prefix check. It
    // ties the control port to loopback and leaves the port number open.
    EXPECT_EQ(command.args.at(18).rfind("127.0.0.1:", 0), 0u);
    // The control port takes only the mount's credentials, from a file in the private cache.
    EXPECT_EQ(command.args.at(19), "--rc-htpasswd");
    EXPECT_EQ(command.args.at(20), (options_.cacheRoot / "vfs-Q" / "rc.htpasswd").string());
    // The server's login goes to rclone in its environment, which only the user can read.
    test::expectLoginInEnvironmentOnly(command, server_);

    struct stat info {};
    ASSERT_EQ(stat(options_.cacheRoot.c_str(), &info), 0);
    // st_mode also holds the file type; the mask keeps the permission bits, which must be read,
    // write and enter for the owner and nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The failed mount left neither its rclone, nor its cache, nor its mount point.
    EXPECT_EQ(runner->steps.back().kind, RecordingProcessRunner::Step::Kind::Terminate);
    // Only this mount's folder goes; the cache root above it was still there to be measured.
    EXPECT_FALSE(std::filesystem::exists(options_.cacheRoot / "vfs-Q"));
    EXPECT_FALSE(std::filesystem::exists(options_.mountRoot / "Q"));
}

TEST_F(FuseDriveMounterTest, RcloneThatGivesUpIsReportedWithItsLastLogLine) {
    // The script shifts through its arguments until $1 is --log-file and writes to $2, so it
    // depends on the option and its path being two separate arguments. It prints nothing itself,
    // so its message can reach the error only through the log file.
    const auto rclone = script("rclone-fails",
                               "while [ $# -gt 0 ]; do\n"
                               "  [ \"$1\" = --log-file ] && echo 'CRITICAL: Fatal error: no "
                               "such host' > \"$2\"\n"
                               "  shift\n"
                               "done\n"
                               "exit 1");
    // The real runner is needed here: a recorded process counts as running until it is terminated,
    // so it could never end early.
    FuseDriveMounter mounter(std::make_shared<PosixProcessRunner>(), options_);
    const auto error = mountError(mounter, rclone);
    EXPECT_THAT(error, HasSubstr("rclone ended before the drive appeared"));
    EXPECT_THAT(error, HasSubstr("Fatal error: no such host"));
    EXPECT_FALSE(std::filesystem::exists(options_.cacheRoot / "vfs-Q"));
}

TEST_F(FuseDriveMounterTest, RcloneThatNeverMountsIsEndedAfterTheTimeOut) {
    const auto pidFile = dir_.path() / "pid";
    // $$ is the shell's process id, and exec turns that same process into sleep, so the id in the
    // file is the process the mounter started. Without exec, sleep would be a child with another
    // id.
    const auto rclone =
        script("rclone-hangs", "echo $$ > '" + pidFile.string() + "'\nexec sleep 30");
    FuseDriveMounter mounter(std::make_shared<PosixProcessRunner>(), options_);

    // The fixture's 300 ms, told in seconds.
    EXPECT_THAT(mountError(mounter, rclone), HasSubstr("within 0.3 seconds"));
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    // The id stays 0 if the script wrote nothing, and kill(0, 0) would ask about the test's own
    // process group and succeed.
    ASSERT_GT(pid, 0);
    // Signal 0 is not delivered; it only asks whether the process exists. An ended process exists
    // until its parent has waited for it, so the mounter must have done that too.
    EXPECT_NE(kill(pid, 0), 0) << "the hanging rclone was left running";
}

TEST_F(FuseDriveMounterTest, MountPointHeldByAnotherMountIsLeftAlone) {
    auto runner = std::make_shared<RecordingProcessRunner>();
    const auto mountPoint = options_.mountRoot / "Q";
    // The folder exists and can be looked at, so the mount listed for it counts as alive. The
    // dead-mount test leaves this step out.
    std::filesystem::create_directories(mountPoint);
    options_.mountTable = dir_.path() / "mountinfo";
    // A line in the form of /proc/self/mountinfo: the fifth field is the mount point, and the type
    // after the dash names a different program, sshfs.
    std::ofstream(options_.mountTable)
        << "71 29 0:45 / " << mountPoint.string() << " rw - fuse.sshfs host: rw\n";
    FuseDriveMounter mounter(runner, options_);

    EXPECT_THAT(mountError(mounter, "/usr/bin/rclone"), HasSubstr("already in use"));
    EXPECT_TRUE(runner->steps.empty()) << "someone else's mount was touched";
}

TEST_F(FuseDriveMounterTest, DeadMountIsDetachedBeforeMountingAndReportedWhenItStays) {
    // Listed in the table but not answering (the folder cannot even be looked at): the mount
    // of an rclone that died. This table never changes, so the mount "stays".
    auto runner = std::make_shared<RecordingProcessRunner>();
    // Only named, never created: that is what makes the listed mount a dead one.
    const auto mountPoint = options_.mountRoot / "Q";
    options_.mountTable = dir_.path() / "mountinfo";
    std::ofstream(options_.mountTable)
        << "71 29 0:45 / " << mountPoint.string() << " rw - fuse.rclone :webdav: rw\n";
    options_.fusermount = "fusermount3";
    FuseDriveMounter mounter(runner, options_);

    EXPECT_THAT(mountError(mounter, "/usr/bin/rclone"), HasSubstr("dead mount"));
    // A plain unmount comes first, then a lazy one (-z), which detaches even a busy mount. The
    // runner answers both with exit code 0, yet the second is still tried and the error still
    // raised, so the table decides, not the exit code. No start of rclone follows.
    EXPECT_EQ(
        runner->steps,
        (std::vector<RecordingProcessRunner::Step>{
            RecordingProcessRunner::ran({"fusermount3", {"-u", mountPoint.string()}}),
            RecordingProcessRunner::ran({"fusermount3", {"-u", "-z", mountPoint.string()}})}));

    // Cleared so that the two steps counted below are the unmount's own. It throws nothing, though
    // the mount stays.
    runner->steps.clear();
    mounter.unmount(DriveLetter::parse("Q:"));  // the unmount tries the same
    EXPECT_EQ(runner->steps.size(), 2u);
}

}  // namespace
}  // namespace quillvex
