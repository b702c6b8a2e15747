// A real mount on this machine: the vault's WebDAV server, the system's rclone and FUSE,
// driven through the same objects as the application.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "MountTestDoubles.h"
#include "app/PreferenceKeys.h"
#include "platform/linux/FuseDriveMounter.h"
#include "platform/linux/FuseMountTable.h"
#include "platform/linux/LinuxNativeHost.h"
#include "platform/linux/PosixProcessRunner.h"
#include "store/VaultStore.h"
#include "store/dav/VaultDavServer.h"
#include "store/mount/DavMountServer.h"
#include "store/mount/VaultBackendFactory.h"
#include "store/mount/VaultMounter.h"
#include "support/TempDir.h"
#include "vault/crypto/CryptoEngine.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;

const std::string kMarker = "plaintext-marker-7f3a";

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary);
    out << content;
    out.close();
    ASSERT_TRUE(out) << "writing " << file;
}

// Ids of the rclone processes whose command line names `mountPoint`.
std::vector<pid_t> rcloneProcessesOn(const fs::path& mountPoint) {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        auto cmdline = readAll(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find("rclone") != std::string::npos &&
            cmdline.find(" " + mountPoint.string() + " ") != std::string::npos) {
            pids.push_back(std::stoi(name));
        }
    }
    return pids;
}

class FuseMountIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        options_ = FuseDriveMounter::defaultOptions();
        options_.mountRoot = dir_.path() / "mounts";
        options_.cacheRoot = dir_.path() / "cache";
        auto runner = std::make_shared<PosixProcessRunner>();
        auto driveMounter = std::make_shared<FuseDriveMounter>(runner, options_);
        if (!driveMounter->isWinFspInstalled()) {
            GTEST_SKIP() << "FUSE cannot be used here: /dev/fuse is not usable or fusermount3 "
                            "is missing";
        }
        try {
            driveMounter->ensureRclone();
        } catch (const std::exception& error) {
            GTEST_SKIP() << error.what();
        }
        preferences_ = makePreferences(dir_.path());
        preferences_->setText(prefkeys::kVaultPath, vault().string());
        preferences_->setText(prefkeys::kDriveLetter, "Q:");
        DavServerOptions serverOptions;
        serverOptions.activityLog = [](std::string_view) {};
        server_ = std::make_unique<VaultDavServer>(store_, host_, crypto_, serverOptions);
        mounter_ = std::make_unique<VaultMounter>(
            preferences_, std::make_shared<DavMountServer>(*server_), driveMounter,
            std::make_shared<LinuxNativeHost>(), VaultBackendFactory::fromProfile);
        mountPoint_ = options_.mountRoot / "Q";
    }

    void TearDown() override {
        if (mounter_) {
            mounter_->unmountVault();
        }
    }

    fs::path vault() const { return dir_.path() / "vault"; }

    TempDir dir_;
    FuseDriveMounter::Options options_;
    CryptoEngine crypto_;
    LinuxNativeHost host_;
    VaultStore store_;
    std::shared_ptr<PreferencesStore> preferences_;
    std::unique_ptr<VaultDavServer> server_;
    std::unique_ptr<VaultMounter> mounter_;
    fs::path mountPoint_;
    SecureBytes key_ = CryptoEngine().randomKey();
};

TEST_F(FuseMountIntegrationTest, FilesWrittenThroughTheDriveAreSealedAndSurviveRemount) {
    mounter_->mountVault(key_);
    ASSERT_TRUE(FuseMountTable::isAnswering(mountPoint_));

    // cp from outside into a nested folder
    const auto source = dir_.path() / "source.txt";
    std::string copied;
    for (int i = 0; i < 2000; ++i) copied += kMarker + " line " + std::to_string(i) + "\n";
    writeAll(source, copied);
    fs::create_directories(mountPoint_ / "docs" / "deep");
    PosixProcessRunner runner;
    ASSERT_EQ(
        runner.run({"cp", {source.string(), (mountPoint_ / "docs/deep/copied.txt").string()}}), 0);

    // append, then move the file into another folder
    writeAll(mountPoint_ / "log.txt", kMarker + " first\n");
    {
        std::ofstream log(mountPoint_ / "log.txt", std::ios::app);
        log << kMarker << " second\n";
    }
    fs::rename(mountPoint_ / "log.txt", mountPoint_ / "docs" / "log-moved.txt");

    // an editor's save: write a temporary file, then rename it over the original
    writeAll(mountPoint_ / "notes.txt", kMarker + " draft");
    writeAll(mountPoint_ / ".notes.txt.tmp", kMarker + " final");
    fs::rename(mountPoint_ / ".notes.txt.tmp", mountPoint_ / "notes.txt");

    // create and delete
    writeAll(mountPoint_ / "scratch.txt", kMarker + " scratch");
    ASSERT_TRUE(fs::remove(mountPoint_ / "scratch.txt"));

    EXPECT_EQ(readAll(mountPoint_ / "docs/log-moved.txt"),
              kMarker + " first\n" + kMarker + " second\n");

    mounter_->unmountVault();
    EXPECT_FALSE(FuseMountTable::isMounted(mountPoint_));
    EXPECT_FALSE(fs::exists(mountPoint_));
    EXPECT_FALSE(fs::exists(options_.cacheRoot / "vfs-Q")) << "plain cache left behind";
    EXPECT_THAT(rcloneProcessesOn(mountPoint_), ::testing::IsEmpty());
    EXPECT_EQ(mounter_->serverPort(), std::nullopt);

    // On disk: only sealed items, named by uuid, with no trace of names or contents.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    int blobs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(vault())) {
        if (!entry.is_regular_file()) continue;
        const auto content = readAll(entry.path());
        EXPECT_EQ(content.find("plaintext-marker"), std::string::npos) << entry.path();
        EXPECT_EQ(content.find("copied.txt"), std::string::npos) << entry.path();
        if (entry.path().parent_path() == vault() / "data") {
            EXPECT_TRUE(std::regex_match(entry.path().filename().string(), uuid)) << entry.path();
            ++blobs;
        } else {
            EXPECT_EQ(entry.path(), vault() / "metadata.json.enc");
        }
    }
    EXPECT_EQ(blobs, 3);  // copied.txt, log-moved.txt, notes.txt

    mounter_->mountVault(key_);
    EXPECT_EQ(readAll(mountPoint_ / "docs/deep/copied.txt"), copied);
    EXPECT_EQ(readAll(mountPoint_ / "docs/log-moved.txt"),
              kMarker + " first\n" + kMarker + " second\n");
    EXPECT_EQ(readAll(mountPoint_ / "notes.txt"), kMarker + " final");
    EXPECT_FALSE(fs::exists(mountPoint_ / "scratch.txt"));
    EXPECT_FALSE(fs::exists(mountPoint_ / "log.txt"));
}

TEST_F(FuseMountIntegrationTest, SecondMountReplacesTheFirstRclone) {
    mounter_->mountVault(key_);
    writeAll(mountPoint_ / "kept.txt", kMarker);
    mounter_->mountVault(key_);

    EXPECT_EQ(rcloneProcessesOn(mountPoint_).size(), 1u);
    EXPECT_TRUE(FuseMountTable::isAnswering(mountPoint_));
    EXPECT_EQ(readAll(mountPoint_ / "kept.txt"), kMarker);
}

TEST_F(FuseMountIntegrationTest, MountAfterRcloneDiedReleasesTheDeadMount) {
    mounter_->mountVault(key_);
    writeAll(mountPoint_ / "before.txt", kMarker);
    mounter_->unmountVault();
    mounter_->mountVault(key_);
    const auto pids = rcloneProcessesOn(mountPoint_);
    ASSERT_EQ(pids.size(), 1u);
    kill(pids[0], SIGKILL);
    for (int i = 0; i < 100 && !rcloneProcessesOn(mountPoint_).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(FuseMountTable::isMounted(mountPoint_));
    ASSERT_FALSE(FuseMountTable::isAnswering(mountPoint_)) << "the mount did not die";

    mounter_->mountVault(key_);
    EXPECT_TRUE(FuseMountTable::isAnswering(mountPoint_));
    EXPECT_EQ(readAll(mountPoint_ / "before.txt"), kMarker);
}

}  // namespace
}  // namespace quillvex
