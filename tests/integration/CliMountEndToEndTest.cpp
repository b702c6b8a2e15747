// The built command-line front unlocking a local vault onto a real FUSE mount (rclone over
// the vault's WebDAV server), then locking on SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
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
