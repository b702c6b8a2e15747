// The built command-line front unlocking a local vault onto a real FUSE mount (rclone over
// the vault's WebDAV server), then locking on SIGTERM.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <thread>

#include "CliUser.h"
#include "platform/linux/FuseDriveMounter.h"
#include "platform/linux/FuseMountTable.h"
#include "platform/linux/PosixProcessRunner.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using testing::CliUser;
using testing::filesUnder;
using testing::getText;
using testing::isServed;
using testing::readFileText;

const std::string kMountPassword = "correct horse 1";
const std::string kMountMarker = "mount-plaintext-5c1e";

// Ids of the rclone processes whose command line names `mountPoint`.
std::vector<pid_t> rcloneProcessesOn(const fs::path& mountPoint) {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto cmdline = readFileText(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find("rclone") != std::string::npos &&
            cmdline.find(" " + mountPoint.string() + " ") != std::string::npos) {
            pids.push_back(std::stoi(name));
        }
    }
    return pids;
}

// The processes `parent` started that still run, found by their parent id.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (comm) state ppid ...": the name may hold spaces, the closing bracket is last.
        const auto stat = readFileText(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
    }
    return children;
}

// Whether a program can create a file in `folder`, making the folder first when it is
// missing, as copying programs do.
bool takesWrites(const fs::path& folder) {
    const auto probe = folder / "written-while-locked.txt";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    bool written = static_cast<bool>(std::ofstream(probe, std::ios::binary) << kMountMarker);
    std::error_code error;
    written = written && fs::exists(probe, error);
    fs::remove(probe, error);
    return written;
}

class CliMountEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FuseDriveMounter probe(std::make_shared<PosixProcessRunner>(),
                               FuseDriveMounter::defaultOptions());
        if (!probe.isWinFspInstalled()) {
            GTEST_SKIP()
                << "FUSE cannot be used here: /dev/fuse cannot be opened or fusermount3 is missing";
        }
        try {
            probe.ensureRclone();
        } catch (const std::exception& error) {
            GTEST_SKIP() << error.what();
        }
        auto created =
            user.run({"create", "--vault", vault.string(), "--level", "1", "--password-stdin"},
                     kMountPassword + "\n");
        ASSERT_EQ(created->wait(), 0) << created->err();
    }

    // A failed check must not leave a live mount or an rclone behind.
    void TearDown() override {
        // A run that failed a check may not lock at all: it is ended outright.
        if (serving.child && !serving.ended && HasFailure()) serving.child->kill();
        if (serving.child) serving.terminate();
        const fs::path mountPoint = user.mountRoot() / "Z";
        for (pid_t pid : rcloneProcessesOn(mountPoint)) kill(pid, SIGKILL);
        if (FuseMountTable::isMounted(mountPoint)) {
            PosixProcessRunner().run({"fusermount3", {"-u", "-z", mountPoint.string()}});
        }
    }

    TempDir home;
    CliUser user{home.path()};
    fs::path vault = home.path() / "vault";
    CliUser::Serving serving;
};

TEST_F(CliMountEndToEndTest, FilesWrittenThroughTheMountAreSealedAndOutliveTheLock) {
    serving = user.serve({"unlock", "--password-stdin"}, kMountPassword + "\n");
    ASSERT_TRUE(serving.mountPoint) << serving.child->out() << serving.child->err();
    const fs::path mountPoint = *serving.mountPoint;
    EXPECT_EQ(mountPoint, user.mountRoot() / "Z");
    ASSERT_TRUE(FuseMountTable::isAnswering(mountPoint));

    std::string big;
    for (int i = 0; i < 3000; ++i) big += kMountMarker + " line " + std::to_string(i) + "\n";
    fs::create_directories(mountPoint / "reports");
    std::ofstream(mountPoint / "reports" / "q3-report.txt", std::ios::binary) << big;
    std::ofstream(mountPoint / "note.txt", std::ios::binary) << kMountMarker + " note";
    EXPECT_EQ(readFileText(mountPoint / "reports" / "q3-report.txt"), big);

    // Locking right after the writes: rclone still holds them in its cache and must hand
    // every one to the vault before the lock completes.
    EXPECT_EQ(serving.terminate(), 0) << serving.child->err();
    EXPECT_NE(serving.child->out().find("Vault locked."), std::string::npos)
        << serving.child->out();
    EXPECT_NE(serving.child->out().find("Saving 2 files to the vault\u2026\n"), std::string::npos)
        << serving.child->out();
    EXPECT_FALSE(FuseMountTable::isMounted(mountPoint));
    EXPECT_TRUE(!fs::exists(mountPoint) || fs::is_empty(mountPoint));
    EXPECT_TRUE(rcloneProcessesOn(mountPoint).empty());
    EXPECT_FALSE(isServed(serving.url)) << "the port is closed";

    // On disk: the key description, the sealed index and one sealed blob per file, named by
    // uuid, without a trace of names or contents.
    const std::regex blobName("data/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    int blobs = 0;
    for (const auto& file : filesUnder(vault)) {
        const std::string content = readFileText(vault / file);
        EXPECT_EQ(content.find("mount-plaintext"), std::string::npos) << file;
        EXPECT_EQ(content.find("q3-report"), std::string::npos) << file;
        if (file == "vault.json" || file == "metadata.json.enc") continue;
        EXPECT_TRUE(std::regex_match(file.generic_string(), blobName)) << file;
        ++blobs;
    }
    EXPECT_EQ(blobs, 2);

    // A later unlock, served only, gives the same bytes back.
    CliUser::Serving again =
        user.serve({"unlock", "--no-mount", "--password-stdin"}, kMountPassword + "\n");
    ASSERT_FALSE(again.url.empty()) << again.child->err();
    EXPECT_EQ(getText(again.url + "reports/q3-report.txt"), big);
    EXPECT_EQ(getText(again.url + "note.txt"), kMountMarker + " note");
    EXPECT_EQ(again.terminate(), 0);
}

// Plain contents of files whose run was killed before it could clean up: gone once any run
// of the program starts again.
TEST_F(CliMountEndToEndTest, CacheOfAKilledRunIsGoneByTheNextStart) {
    serving = user.serve({"unlock", "--password-stdin"}, kMountPassword + "\n");
    ASSERT_TRUE(serving.mountPoint) << serving.child->out() << serving.child->err();
    std::ofstream(*serving.mountPoint / "secret.txt", std::ios::binary) << kMountMarker;
    serving.child->signal(SIGKILL);
    serving.wait();
    const auto containsMarker = [&] {
        std::error_code error;
        if (!fs::exists(user.driveCacheRoot(), error)) return false;
        for (const auto& file : filesUnder(user.driveCacheRoot())) {
            if (readFileText(user.driveCacheRoot() / file).find(kMountMarker) != std::string::npos)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(containsMarker()) << "the killed run left its cache (the case under test)";

    const auto status = user.run({"status"});
    EXPECT_EQ(status->wait(), 0) << status->err();
    EXPECT_FALSE(containsMarker());
    EXPECT_TRUE(filesUnder(user.driveCacheRoot()).empty());
}

// However the drive goes away, nothing can be written in its place on the local disk, and
// every file it had taken (closed, so acknowledged, but not yet uploaded: it waits a moment
// after the close) reaches the vault before the lock wipes the key.
TEST_F(CliMountEndToEndTest, LostDriveLeavesNoWritableFolderAndLosesNothingItTook) {
    enum class Loss { RcloneKilled, ReleasedFromOutside };
    for (const auto loss : {Loss::RcloneKilled, Loss::ReleasedFromOutside}) {
        SCOPED_TRACE(loss == Loss::RcloneKilled ? "rclone killed" : "released from outside");
        serving = user.serve({"unlock", "--password-stdin"}, kMountPassword + "\n");
        ASSERT_TRUE(serving.mountPoint) << serving.child->out() << serving.child->err();
        const fs::path mountPoint = *serving.mountPoint;
        const auto rclone = childrenOf(serving.child->pid());
        ASSERT_EQ(rclone.size(), 1u) << "the drive's rclone, and nothing else";

        std::map<std::string, std::string> written;
        fs::create_directories(mountPoint / "docs");
        for (int i = 0; i < 6; ++i) {
            const auto name = (i % 2 ? "docs/file" : "file") + std::to_string(i) + ".txt";
            written[name] = kMountMarker + " " + name;
            std::ofstream(mountPoint / name, std::ios::binary) << written[name];
        }
        if (loss == Loss::RcloneKilled) {
            ASSERT_EQ(kill(rclone.front(), SIGKILL), 0);
        } else {
            ASSERT_EQ(PosixProcessRunner().run({"fusermount3", {"-u", "-z", mountPoint.string()}}),
                      0);
            EXPECT_FALSE(takesWrites(mountPoint)) << "the folder beneath is locked already";
        }
        ASSERT_TRUE(serving.child->waitForOutput("Vault locked.")) << serving.child->out();
        EXPECT_EQ(serving.wait(), 0);
        EXPECT_NE(serving.child->out().find("its drive went away without a lock"),
                  std::string::npos)
            << serving.child->out();
        EXPECT_FALSE(FuseMountTable::isMounted(mountPoint));
        EXPECT_FALSE(takesWrites(mountPoint));
        EXPECT_TRUE(!fs::exists(mountPoint) || fs::is_empty(mountPoint));

        CliUser::Serving again =
            user.serve({"unlock", "--no-mount", "--password-stdin"}, kMountPassword + "\n");
        ASSERT_FALSE(again.url.empty()) << again.child->err();
        for (const auto& [name, text] : written) EXPECT_EQ(getText(again.url + name), text) << name;
        EXPECT_EQ(again.terminate(), 0);
    }
    // The next mount takes the folder back.
    serving = user.serve({"unlock", "--password-stdin"}, kMountPassword + "\n");
    ASSERT_TRUE(serving.mountPoint) << serving.child->out() << serving.child->err();
    EXPECT_EQ(readFileText(*serving.mountPoint / "file0.txt"), kMountMarker + " file0.txt");
    EXPECT_EQ(serving.terminate(), 0);
}

// Programs keep files open on the drive for long (an editor, a shell's `exec 8>>file`). One
// whose content the vault already has does not hold up the lock; one with changes that
// cannot be saved while it is open is named, and the next signal locks anyway.
TEST_F(CliMountEndToEndTest, OpenFilesHoldUpTheLockOnlyWithChangesAndAreNamed) {
    // A descriptor held open on the drive, closed however the test ends.
    struct OpenFile {
        OpenFile(const fs::path& file, int flags)
            : fd(open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | flags, 0644)) {
            EXPECT_GE(fd, 0) << file;
        }
        ~OpenFile() {
            if (fd >= 0) close(fd);
        }
        int fd;
    };
    serving = user.serve({"unlock", "--password-stdin"}, kMountPassword + "\n");
    ASSERT_TRUE(serving.mountPoint) << serving.child->out() << serving.child->err();
    const fs::path mountPoint = *serving.mountPoint;
    std::ofstream(mountPoint / "kept.txt", std::ios::binary) << "kept";
    std::ofstream(mountPoint / "edited.txt", std::ios::binary) << "first";
    EXPECT_EQ(serving.terminate(), 0) << serving.child->err();

    serving = user.serve({"unlock", "--password-stdin"}, kMountPassword + "\n");
    ASSERT_TRUE(serving.mountPoint) << serving.child->out() << serving.child->err();
    {
        const OpenFile kept(mountPoint / "kept.txt", 0);
        const OpenFile createdEmpty(mountPoint / "created-empty.txt", O_CREAT);
        serving.child->terminate();
        ASSERT_TRUE(serving.child->waitForOutput("Vault locked.", std::chrono::seconds(60)))
            << serving.child->out();
    }
    EXPECT_EQ(serving.wait(), 0);

    serving = user.serve({"unlock", "--password-stdin"}, kMountPassword + "\n");
    ASSERT_TRUE(serving.mountPoint) << serving.child->out() << serving.child->err();
    EXPECT_EQ(readFileText(mountPoint / "kept.txt"), "kept");
    EXPECT_TRUE(fs::exists(mountPoint / "created-empty.txt")) << "entered as it was, empty";
    {
        const OpenFile edited(mountPoint / "edited.txt", 0);
        ASSERT_EQ(write(edited.fd, " and more", 9), 9);
        serving.child->terminate();
        ASSERT_TRUE(serving.child->waitForOutput("Ctrl+C again", std::chrono::seconds(60)))
            << serving.child->out();
        EXPECT_NE(serving.child->out().find("still open with changes not yet saved: edited.txt."),
                  std::string::npos)
            << serving.child->out();
        EXPECT_TRUE(isServed(serving.url)) << "still unlocked";
        serving.child->terminate();
        ASSERT_TRUE(serving.child->waitForOutput("Vault locked.", std::chrono::seconds(60)))
            << serving.child->out();
    }
    EXPECT_EQ(serving.wait(), 0);
    EXPECT_NE(serving.child->out().find("the last changes of these files were not saved: "
                                        "edited.txt."),
              std::string::npos)
        << serving.child->out();
}

// Files left in the mount point (written while no drive was there) are kept beside it, and
// the unlock goes ahead.
TEST_F(CliMountEndToEndTest, MountPointHoldingFilesIsMovedAsideAndTheUnlockGoesAhead) {
    const fs::path mountPoint = user.mountRoot() / "Z";
    fs::create_directories(mountPoint / "inner");
    std::ofstream(mountPoint / "inner" / "stray.txt", std::ios::binary) << "stray";

    serving = user.serve({"unlock", "--password-stdin"}, kMountPassword + "\n");
    ASSERT_TRUE(serving.mountPoint) << serving.child->out() << serving.child->err();
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(user.mountRoot())) {
        if (entry.path().filename().string().rfind("Z.left-", 0) == 0)
            aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFileText(aside.front() / "inner" / "stray.txt"), "stray");
    const std::string out = serving.child->out();
    EXPECT_NE(out.find("\"" + mountPoint.string() + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"" + aside.front().string() + "\""), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(mountPoint / "inner")) << "the drive shows the vault alone";
    EXPECT_EQ(serving.terminate(), 0);
}

// A drive released from outside locks the vault within seconds and says why.
TEST_F(CliMountEndToEndTest, DriveReleasedFromOutsideLocksTheVault) {
    serving = user.serve({"unlock", "--password-stdin"}, kMountPassword + "\n");
    ASSERT_TRUE(serving.mountPoint) << serving.child->out() << serving.child->err();
    ASSERT_EQ(PosixProcessRunner().run({"fusermount3", {"-u", serving.mountPoint->string()}}), 0);
    ASSERT_TRUE(serving.child->waitForOutput("Vault locked.")) << serving.child->out();
    EXPECT_EQ(serving.wait(), 0);
    EXPECT_NE(serving.child->out().find("its drive went away without a lock"), std::string::npos)
        << serving.child->out();
    EXPECT_FALSE(isServed(serving.url)) << "the port is closed";
}

}  // namespace
}  // namespace quillvex
