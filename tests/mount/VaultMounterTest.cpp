#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>

#include "MountTestDoubles.h"
#include "mount/VaultBackendFactory.h"
#include "mount/VaultMounter.h"
#include "profile/PreferenceKeys.h"
#include "store/backend/LocalStorageBackend.h"
#include "store/ftp/FtpStorageBackend.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kRefresh = "host.quillvex/winfsp/refreshShell";

class VaultMounterTest : public ::testing::Test {
  protected:
    VaultMounterTest()
        : preferences_(makePreferences(dir_.path())),
          server_(std::make_shared<FakeMountServer>(log_)),
          mounter_(std::make_shared<FakeDriveMounter>(log_)),
          host_(std::make_shared<FakeNativeHost>(log_)),
          subject_(preferences_, server_, mounter_, host_, [this](const PreferencesStore& prefs) {
              log_.push_back("backend " + prefs.vaultPath().string());
              return std::make_shared<LocalStorageBackend>(prefs.vaultPath());
          }) {
        preferences_->setText(prefkeys::kVaultPath, "/vaults/main");
    }

    std::string mountError() {
        try {
            subject_.mountVault(key_);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "mounted";
    }

    TempDir dir_;
    StepLog log_;
    std::shared_ptr<PreferencesStore> preferences_;
    std::shared_ptr<FakeMountServer> server_;
    std::shared_ptr<FakeDriveMounter> mounter_;
    std::shared_ptr<FakeNativeHost> host_;
    VaultMounter subject_;
    SecureBytes key_{SecureBytes(32)};
};

// The content of a file as the drive's cache keeps it.
HeldWrite cached(const TempDir& cache, const std::string& path,
                 const std::optional<std::string>& content) {
    const auto file = cache.path() / "vfs" / path;
    if (content) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << *content;
    }
    return {path, file};
}

TEST_F(VaultMounterTest, FilesALostDriveHeldGoIntoTheVaultAndThoseUnreadableAreNamed) {
    TempDir cache;
    mounter_->held = {cached(cache, "a.txt", "alpha"), cached(cache, "docs/b.txt", ""),
                      cached(cache, "gone.txt", std::nullopt)};
    subject_.mountVault(key_);
    const auto outcome = subject_.saveHeldWrites();
    EXPECT_EQ(outcome.saved, 2u);
    EXPECT_THAT(outcome.lost, ElementsAre("gone.txt"));
    EXPECT_EQ(server_->stored,
              (std::map<std::string, std::string>{{"/a.txt", "alpha"}, {"/docs/b.txt", ""}}));
}

// A file open on the drive holds up a lock only when the vault lacks what it holds.
TEST_F(VaultMounterTest, OpenFilesHoldUpSavingOnlyWithChangesTheVaultLacks) {
    const struct {
        const char* what;
        std::optional<std::string> inVault;
        std::string inCache;
        bool holdsUp;
        std::optional<std::string> vaultAfter;
    } cases[] = {
        {"the vault has the same bytes", "same", "same", false, "same"},
        {"the vault has other bytes", "old", "new", true, "old"},
        {"created empty, nothing written", std::nullopt, "", false, ""},
        {"created and written", std::nullopt, "draft", true, std::nullopt},
    };
    subject_.mountVault(key_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir cache;
        server_->stored.clear();
        if (c.inVault) server_->stored["/open.txt"] = *c.inVault;
        mounter_->openFiles = {cached(cache, "open.txt", c.inCache)};
        if (c.holdsUp) {
            try {
                subject_.saveWrites({});
                ADD_FAILURE() << "saved";
            } catch (const OpenFilesError& open) {
                EXPECT_THAT(open.files(), ElementsAre("open.txt"));
            }
        } else {
            EXPECT_NO_THROW(subject_.saveWrites({}));
        }
        const auto it = server_->stored.find("/open.txt");
        EXPECT_EQ(it == server_->stored.end() ? std::nullopt : std::optional(it->second),
                  c.vaultAfter);
    }
}

TEST_F(VaultMounterTest, MountStartsTheServerThenMountsItsPortOnTheProfileLetter) {
    subject_.mountVault(key_);
    // The drive gets the numeric address and the server's login of this start.
    EXPECT_THAT(log_, ElementsAre("backend /vaults/main", "server.start key=32",
                                  "mounter.isWinFspInstalled", "mounter.ensureRclone",
                                  "mounter.mount Z: http://127.0.0.1:4567 quillvex:0123abcd "
                                  "/opt/rclone",
                                  kRefresh));
    EXPECT_EQ(subject_.serverPort(), 4567);
    EXPECT_EQ(subject_.serverAddress().view(), "http://quillvex:0123abcd@127.0.0.1:4567/");
    subject_.unmountVault();
    EXPECT_TRUE(subject_.serverAddress().empty());
}

// Whatever fails once the server runs, the server (and the key it holds) is gone before the
// error reaches the caller: a vault served while the screens say locked is no lock.
TEST_F(VaultMounterTest, AFailedMountStopsTheServerBeforeTheErrorPropagates) {
    struct Case {
        bool driverInstalled;
        std::string mountError;
        std::string expected;
        std::string lastMounterStep;
    };
    for (const Case& c :
         {Case{false, "", "WINFSP_MISSING", "mounter.isWinFspInstalled"},
          Case{true, "Cannot start rclone: not found", "Cannot start rclone: not found",
               "mounter.mount Z: http://127.0.0.1:4567 quillvex:0123abcd /opt/rclone"}}) {
        log_.clear();
        mounter_->driverInstalled = c.driverInstalled;
        mounter_->mountError = c.mountError;
        EXPECT_EQ(mountError(), c.expected);
        ASSERT_GE(log_.size(), 2u);
        EXPECT_EQ(log_[log_.size() - 2], c.lastMounterStep);
        EXPECT_EQ(log_.back(), "server.stop");
        EXPECT_EQ(subject_.serverPort(), std::nullopt);
    }
}

TEST_F(VaultMounterTest, ServerErrorsPropagateAndNothingIsMounted) {
    server_->startError = "Failed to connect to FTP server";
    EXPECT_EQ(mountError(), "Failed to connect to FTP server");
    EXPECT_THAT(log_, ElementsAre("backend /vaults/main", "server.start key=32"));
}

TEST_F(VaultMounterTest, ServerThatDoesNotRunEndsTheMountQuietly) {
    server_->portWhenStarted = 0;
    subject_.mountVault(key_);
    EXPECT_THAT(log_, ElementsAre("backend /vaults/main", "server.start key=32"));
    EXPECT_EQ(subject_.serverPort(), std::nullopt);
}

TEST_F(VaultMounterTest, UnusableDriveLettersAreRefusedBeforeAnythingStarts) {
    for (const char* letter : {"", "Z", "ZZ:", "1:", "Z:&calc", "../x", "Z:\\"}) {
        preferences_->setText(prefkeys::kDriveLetter, letter);
        EXPECT_THAT(mountError(), HasSubstr("Invalid drive letter")) << letter;
    }
    EXPECT_THAT(log_, IsEmpty());
}

// The server stops first: what the drive still holds must not reach the vault once the
// unmount has begun.
TEST_F(VaultMounterTest, UnmountStopsTheServerFirstEvenWithNothingMounted) {
    preferences_->setText(prefkeys::kDriveLetter, "Y:");
    subject_.unmountVault();
    EXPECT_THAT(log_, ElementsAre("server.stop", "mounter.unmount Y:", kRefresh));
}

TEST_F(VaultMounterTest, UnmountSurvivesEveryFailureAndKeepsTheLastMountedLetter) {
    subject_.mountVault(key_);
    log_.clear();
    preferences_->setText(prefkeys::kDriveLetter, "not a letter");  // unreadable as a letter now
    host_->fails = true;
    server_->stopThrows = true;

    EXPECT_NO_THROW(subject_.unmountVault());
    EXPECT_THAT(log_, ElementsAre("server.stop", "mounter.unmount Z:", kRefresh));
}

TEST_F(VaultMounterTest, UnmountUsesTheLetterOfTheProfileAtTheTimeOfTheCall) {
    subject_.mountVault(key_);
    preferences_->setText(prefkeys::kDriveLetter, "Y:");
    log_.clear();
    subject_.unmountVault();
    EXPECT_EQ(log_.at(1), "mounter.unmount Y:");
}

TEST_F(VaultMounterTest, ActivityAndPortComeFromTheServer) {
    EXPECT_EQ(subject_.lastActivity(), std::nullopt);
    const auto now = MountServer::Clock::now();
    server_->activity = now;
    EXPECT_EQ(subject_.lastActivity(), now);
}

TEST_F(VaultMounterTest, DriverCheckAnswersFalseWhenTheMounterFails) {
    EXPECT_TRUE(subject_.isWinFspInstalled());
    mounter_->driverInstalled = false;
    EXPECT_FALSE(subject_.isWinFspInstalled());
}

// --- storage chosen from the profile ---

TEST(VaultBackendFactoryTest, ProfileSelectsTheStorage) {
    TempDir dir;
    auto preferences = makePreferences(dir.path());

    auto local = std::dynamic_pointer_cast<LocalStorageBackend>(
        VaultBackendFactory::fromProfile(*preferences));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->vaultFolder(), PreferencesStore::defaultVaultPath());

    preferences->setText(prefkeys::kVaultPath, (dir.path() / "v").string());
    preferences->setText(prefkeys::kVaultStorageType, "FTP");  // only "ftp" selects FTP
    local = std::dynamic_pointer_cast<LocalStorageBackend>(
        VaultBackendFactory::fromProfile(*preferences));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->vaultFolder(), dir.path() / "v");

    preferences->setText(prefkeys::kVaultStorageType, "ftp");
    preferences->setText(prefkeys::kFtpHost, "127.0.0.1");
    preferences->setText(prefkeys::kFtpPassword, "secret");
    EXPECT_NE(std::dynamic_pointer_cast<FtpStorageBackend>(
                  VaultBackendFactory::fromProfile(*preferences)),
              nullptr);

    for (const std::int64_t port :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{65536}, std::int64_t{1} << 40}) {
        preferences->setInt(prefkeys::kFtpPort, port);
        EXPECT_THROW(VaultBackendFactory::fromProfile(*preferences), std::runtime_error) << port;
    }
}

}  // namespace
}  // namespace quillvex
