#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "controller/VaultController.h"
#include "profile/PreferencesStore.h"
#include "support/FakeMountService.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"
#include "vault/VaultService.h"

namespace quillvex {
namespace {

using Kind = VaultState::Kind;

class VaultControllerTest : public ::testing::Test {
protected:
    VaultControllerTest() {
        qtTestApp();
        preferences.setText(prefkeys::kVaultPath, (dir.path() / "vault").string());
        QObject::connect(&controller, &VaultController::stateChanged,
                         [this] { published.push_back(controller.state()); });
    }

    /// Adds the event and waits for the state that ends its handler.
    const VaultState& run(VaultEvent event) {
        const std::size_t before = published.size();
        controller.add(std::move(event));
        EXPECT_TRUE(processEventsUntil([&] {
            return published.size() > before && published.back().kind != Kind::Working;
        }));
        return published.back();
    }

    std::vector<Kind> kindsSince(std::size_t from) const {
        std::vector<Kind> kinds;
        for (std::size_t i = from; i < published.size(); ++i) kinds.push_back(published[i].kind);
        return kinds;
    }

    TempDir dir;
    PreferencesStore preferences{dir.path() / "prefs.json",
                                 testSecretProtector(dir.path())};
    CryptoEngine crypto;
    FakeMountService mount;
    VaultService service{preferences, crypto, mount, [](const FtpSettings&) -> std::unique_ptr<StorageBackend> {
                             throw std::runtime_error("no FTP here");
                         }};
    VaultController controller{service, preferences};
    std::vector<VaultState> published;
};

TEST_F(VaultControllerTest, CreationUnlocksWithBackupsThenLockAndUnlockByPassword) {
    EXPECT_EQ(controller.state().kind, Kind::Initializing);
    EXPECT_EQ(run(vaultevent::CheckVaultStatus{}).kind, Kind::NoVault);

    const auto& created = run(vaultevent::CreateVault{"pw", 3});
    ASSERT_EQ(created.kind, Kind::Unlocked) << created.message;
    EXPECT_EQ(published[published.size() - 2].message, VaultController::kCreatingMessage);
    EXPECT_EQ(created.backupMnemonics.size(), 3u);
    EXPECT_EQ(created.authLevel, 3);
    EXPECT_EQ(created.port, 4711);
    EXPECT_TRUE(created.trust.isTrusted);
    EXPECT_TRUE(processEventsUntil([&] { return controller.autoLockRunning(); }));

    EXPECT_EQ(run(vaultevent::LockVault{}).kind, Kind::Locked);
    EXPECT_TRUE(processEventsUntil([&] { return !controller.autoLockRunning(); }));
    EXPECT_FALSE(service.hasMasterKey());

    const auto& wrong = run(vaultevent::UnlockWithPassword{"nope"});
    EXPECT_EQ(wrong.kind, Kind::VaultError);
    EXPECT_EQ(wrong.message, "Incorrect password or decryption failure.");
    EXPECT_EQ(wrong.fallback, Kind::Locked);

    const auto& unlocked = run(vaultevent::UnlockWithPassword{"pw"});
    ASSERT_EQ(unlocked.kind, Kind::Unlocked);
    EXPECT_TRUE(unlocked.backupMnemonics.empty());
    EXPECT_EQ(unlocked.authLevel, 3);
}

TEST_F(VaultControllerTest, MountFailuresBecomeTheirMessages) {
    mount.failWith = "WINFSP_MISSING";
    const auto& created = run(vaultevent::CreateVault{"pw", 1});
    EXPECT_EQ(created.message, "Failed to create vault: Exception: WINFSP_MISSING");
    EXPECT_EQ(created.fallback, Kind::NoVault);
    EXPECT_EQ(created.backupMnemonics.size(), 3u) << "the phrases of a recorded vault are not lost";
    EXPECT_EQ(run(vaultevent::CheckVaultStatus{}).kind, Kind::Locked) << "the vault was recorded";

    const auto& unlock = run(vaultevent::UnlockWithPassword{"pw"});
    EXPECT_EQ(unlock.message, "WINFSP_MISSING");
    EXPECT_EQ(unlock.fallback, Kind::Locked);

    mount.failWith = "rclone did not start";
    EXPECT_EQ(run(vaultevent::UnlockWithPassword{"pw"}).message,
              "An unexpected error occurred during unlock: Exception: rclone did not start");
    EXPECT_EQ(run(vaultevent::UnlockWithMasterKey{crypto.randomKey()}).message,
              "An unexpected error occurred during direct unlock: Exception: rclone did not start");
    EXPECT_FALSE(controller.autoLockRunning());
    EXPECT_FALSE(service.hasMasterKey()) << "a failed mount leaves no key behind";
}

TEST_F(VaultControllerTest, LockSavesTheDrivesWritesFirstAndShowsHowManyWait) {
    run(vaultevent::CreateVault{"pw", 1});
    mount.calls.clear();
    mount.pendingSteps = {12, 1};
    const std::size_t from = published.size();

    EXPECT_EQ(run(vaultevent::LockVault{}).kind, Kind::Locked);
    EXPECT_EQ(kindsSince(from), (std::vector<Kind>{Kind::Working, Kind::Working, Kind::Locked}));
    EXPECT_EQ(published[from].message, "Saving 12 files to the vault\u2026");
    EXPECT_EQ(published[from + 1].message, "Saving 1 file to the vault\u2026");
    EXPECT_EQ(mount.calls, (std::vector<std::string>{"save", "unmount"}));
    EXPECT_FALSE(service.hasMasterKey());
}

TEST_F(VaultControllerTest, LockThatCannotSaveKeepsTheVaultUnlockedAndNamesTheFiles) {
    run(vaultevent::CreateVault{"pw", 1});
    mount.calls.clear();
    mount.unsaved = {"docs/a.txt", "b.txt"};

    const auto& refused = run(vaultevent::LockVault{});
    EXPECT_EQ(refused.kind, Kind::VaultError);
    EXPECT_EQ(refused.fallback, Kind::Unlocked);
    EXPECT_TRUE(refused.isUnlocked());
    EXPECT_EQ(refused.message,
              "The vault stays unlocked: these files are not yet saved to the vault: docs/a.txt, "
              "b.txt. Check the vault's storage, then lock again.");
    EXPECT_EQ(mount.calls, std::vector<std::string>{"save"}) << "nothing was unmounted";
    EXPECT_TRUE(service.hasMasterKey());
    EXPECT_TRUE(processEventsUntil([&] { return controller.autoLockRunning(); }));
}

// Files still open with changes are told apart from a storage that stopped taking them; a
// lock that is forced (lock anyway, the auto-lock) goes ahead and names them.
TEST_F(VaultControllerTest, ALockThatCannotSaveEverythingLocksOnlyWhenForced) {
    const std::string stays = "The vault stays unlocked: these files ";
    const std::string anyway =
        "The vault was locked anyway; the last changes of these files were not saved: "
        "docs/a.txt, b.txt.";
    const struct {
        bool open;
        bool force;
        Kind fallback;
        std::string message;
    } cases[] = {
        {true, false, Kind::Unlocked,
         stays + "are still open with changes not yet saved: docs/a.txt, b.txt. Close them and "
                 "lock again to save them, or lock anyway to leave those changes out."},
        {false, false, Kind::Unlocked,
         stays + "are not yet saved to the vault: docs/a.txt, b.txt. Check the vault's storage, "
                 "then lock again."},
        {true, true, Kind::Locked, anyway},
        {false, true, Kind::Locked, anyway},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        run(vaultevent::CreateVault{"pw", 1});
        mount.calls.clear();
        mount.unsaved = {"docs/a.txt", "b.txt"};
        mount.unsavedAreOpen = c.open;
        const auto& state = run(vaultevent::LockVault{.force = c.force});
        EXPECT_EQ(state.kind, Kind::VaultError);
        EXPECT_EQ(state.fallback, c.fallback);
        EXPECT_EQ(state.message, c.message);
        EXPECT_EQ(service.hasMasterKey(), !c.force);
        const std::vector<std::string> calls = c.force ? std::vector<std::string>{"save", "unmount"}
                                                       : std::vector<std::string>{"save"};
        EXPECT_EQ(mount.calls, calls);
        mount.unsaved.clear();
        run(vaultevent::LockVault{});
    }
}

// Nobody is there to close a file when the auto-lock comes: it locks all the same.
TEST_F(VaultControllerTest, AutoLockLocksAnywayNamingWhatItCouldNotSave) {
    run(vaultevent::CreateVault{"pw", 1});
    preferences.setInt(prefkeys::kAutoLockMinutes, 1);
    {
        std::lock_guard lock(mount.mutex);
        mount.activity = VaultController::Clock::now() - std::chrono::minutes(2);
        mount.unsaved = {"notes.txt"};
        mount.unsavedAreOpen = true;
    }
    const std::size_t before = published.size();
    controller.autoLockTick();
    ASSERT_TRUE(processEventsUntil(
        [&] { return published.size() > before && published.back().kind != Kind::Working; }));
    EXPECT_EQ(published.back().fallback, Kind::Locked);
    EXPECT_EQ(published.back().message,
              "The vault was locked anyway; the last changes of these files were not saved: "
              "notes.txt.");
    EXPECT_FALSE(service.hasMasterKey());
}

// What the mount had to tell (files moved out of the drive's way) rides on the unlocked
// state once.
TEST_F(VaultControllerTest, TheMountsNoticeComesWithTheUnlockOnce) {
    run(vaultevent::CreateVault{"pw", 1});
    run(vaultevent::LockVault{});
    mount.notice = "The mount point \"/m/Z\" held files; they were moved to \"/m/Z.left\".";
    const auto& unlocked = run(vaultevent::UnlockWithPassword{"pw"});
    EXPECT_EQ(unlocked.kind, Kind::Unlocked);
    EXPECT_EQ(unlocked.message,
              "The mount point \"/m/Z\" held files; they were moved to \"/m/Z.left\".");
    run(vaultevent::LockVault{});
    EXPECT_EQ(run(vaultevent::UnlockWithPassword{"pw"}).message, "");
}

// The alarm and a reset drop what the drive holds: nothing is saved, the unmount comes at once.
TEST_F(VaultControllerTest, ImmediateLocksAndResetsSaveNothing) {
    for (VaultEvent event : {VaultEvent{vaultevent::LockVault{.immediate = true}}, VaultEvent{vaultevent::ResetVault{}}}) {
        run(vaultevent::CreateVault{"pw", 1});
        mount.calls.clear();
        mount.pendingSteps = {3};
        run(std::move(event));
        EXPECT_EQ(mount.calls, std::vector<std::string>{"unmount"});
        EXPECT_FALSE(service.hasMasterKey());
    }
}

// What the lost drive still held goes into the vault before the unmount drops it, and the
// message says how that went.
TEST_F(VaultControllerTest, ADriveThatWentAwayLocksSavesWhatItHeldAndSaysWhy) {
    const std::string why = VaultController::kDriveLostMessage;
    const struct {
        HeldWritesOutcome held;
        std::string message;
    } cases[] = {
        {{}, why + " No file it held was waiting to be saved."},
        {{1, {}}, why + " 1 file it still held was saved to the vault."},
        {{2, {"docs/b.txt", "c.txt"}},
         why + " 2 files it still held were saved to the vault. These could not be saved: "
               "docs/b.txt, c.txt."},
    };
    for (const auto& c : cases) {
        run(vaultevent::CreateVault{"pw", 1});
        mount.driveLost = false;
        controller.driveWatchTick();
        QCoreApplication::processEvents();
        EXPECT_TRUE(service.hasMasterKey()) << "the drive is still there";

        mount.calls.clear();
        mount.driveLost = true;
        mount.held = c.held;
        const std::size_t before = published.size();
        controller.driveWatchTick();
        ASSERT_TRUE(processEventsUntil([&] { return published.size() > before; }));
        EXPECT_EQ(published.back().kind, Kind::VaultError);
        EXPECT_EQ(published.back().fallback, Kind::Locked);
        EXPECT_EQ(published.back().message, c.message);
        EXPECT_EQ(mount.calls, (std::vector<std::string>{"save held", "unmount"}));
        EXPECT_FALSE(service.hasMasterKey());
    }
}

TEST_F(VaultControllerTest, RecoveryReportsLevelFourAndFallsBackToTheStateItFound) {
    const auto backups = run(vaultevent::CreateVault{"pw", 2}).backupMnemonics;
    run(vaultevent::LockVault{});

    const auto& refused = run(vaultevent::RecoverWithMnemonics{{backups[0], backups[0]}});
    EXPECT_EQ(refused.message, VaultController::kRecoveryRefusedMessage);
    EXPECT_EQ(refused.fallback, Kind::Locked);

    const auto& recovered = run(vaultevent::RecoverWithMnemonics{{backups[1], backups[2]}});
    ASSERT_EQ(recovered.kind, Kind::Unlocked);
    EXPECT_EQ(recovered.authLevel, 4);

    run(vaultevent::ResetVault{});
    EXPECT_EQ(controller.state().kind, Kind::NoVault);
    EXPECT_EQ(run(vaultevent::RecoverWithMnemonics{{backups[1], "not a phrase"}}).fallback, Kind::NoVault);
}

TEST_F(VaultControllerTest, ResetForgetsTheVaultButKeepsTheProfile) {
    run(vaultevent::CreateVault{"pw", 4});
    preferences.setText(prefkeys::kDriveLetter, "Y:");
    // The drive's last upload lands while it unmounts: the wipe must come after it.
    mount.duringUnmount = [&] { std::ofstream(dir.path() / "vault" / "metadata.json.enc") << "late"; };
    EXPECT_EQ(run(vaultevent::ResetVault{}).kind, Kind::NoVault);
    mount.duringUnmount = nullptr;
    EXPECT_FALSE(service.hasMasterKey());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "vault" / "vault.json"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "vault" / "metadata.json.enc"));
    EXPECT_EQ(run(vaultevent::CheckVaultStatus{}).kind, Kind::NoVault);
    EXPECT_EQ(preferences.driveLetter(), "Y:");
    EXPECT_TRUE(preferences.isDeviceTrusted());
}

TEST_F(VaultControllerTest, ALockRequestedDuringAnUnlockWins) {
    const auto backups = run(vaultevent::CreateVault{"pw", 1}).backupMnemonics;
    const SecureBytes key = *service.masterKey();
    run(vaultevent::LockVault{});

    // Requested while the password's key is still being derived: nothing is mounted at all.
    const std::size_t callsBefore = mount.calls.size();
    controller.add(vaultevent::UnlockWithPassword{"pw"});
    controller.add(vaultevent::LockVault{});
    controller.waitForIdle();
    EXPECT_EQ(controller.state().kind, Kind::Locked);
    EXPECT_FALSE(service.hasMasterKey());
    EXPECT_EQ(std::count(mount.calls.begin() + callsBefore, mount.calls.end(), "mount"), 0);

    // Requested while a slowed mount runs, for every kind of unlock.
    const std::vector<std::function<VaultEvent()>> unlocks = {
        [] { return vaultevent::UnlockWithPassword{"pw"}; },
        [&] { return vaultevent::UnlockWithMasterKey{key}; },
        [&] {
            return vaultevent::RecoverWithMnemonics{{backups[0], backups[2]}};
        },
    };
    for (std::size_t i = 0; i < unlocks.size(); ++i) {
        SCOPED_TRACE(i);
        std::promise<void> entered;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        mount.duringMount = [&entered, released] {
            entered.set_value();
            released.wait();
        };
        const std::size_t from = published.size();
        controller.add(unlocks[i]());
        entered.get_future().wait();
        controller.add(vaultevent::LockVault{});
        ASSERT_TRUE(processEventsUntil([&] { return controller.state().kind == Kind::Locked; }));
        release.set_value();
        controller.waitForIdle();
        mount.duringMount = nullptr;

        EXPECT_EQ(controller.state().kind, Kind::Locked);
        const auto kinds = kindsSince(from);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::Unlocked), 0);
        EXPECT_FALSE(service.hasMasterKey());
        EXPECT_EQ(mount.calls.back(), "unmount") << "the lock's unmount follows the mount";
        EXPECT_FALSE(controller.autoLockRunning());
    }

    // An unlock requested after the lock is not affected by it.
    EXPECT_EQ(run(vaultevent::UnlockWithPassword{"pw"}).kind, Kind::Unlocked);
}

// The vault is written either way, but never opened: its phrases, the only copy, stay on the
// locked state, and they do open it.
TEST_F(VaultControllerTest, ALockRequestedDuringACreationLeavesItLockedWithItsPhrases) {
    struct Case {
        const char* when;
        bool duringMount;
    };
    for (const Case& c : {Case{"while the key is derived", false}, Case{"while it mounts", true}}) {
        SCOPED_TRACE(c.when);
        std::filesystem::remove_all(dir.path() / "vault");
        std::promise<void> entered;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        if (c.duringMount) {
            mount.duringMount = [&entered, released] {
                entered.set_value();
                released.wait();
            };
        }
        const std::size_t from = published.size();
        controller.add(vaultevent::CreateVault{"pw", 2});
        if (c.duringMount) entered.get_future().wait();
        controller.add(vaultevent::LockVault{});
        if (c.duringMount) {
            ASSERT_TRUE(processEventsUntil([&] { return controller.state().kind == Kind::Locked; }));
            release.set_value();
        }
        controller.waitForIdle();
        mount.duringMount = nullptr;

        EXPECT_FALSE(controller.state().isUnlocked());
        EXPECT_FALSE(service.hasMasterKey());
        EXPECT_FALSE(controller.autoLockRunning());
        std::vector<SecretString> phrases;
        for (std::size_t i = from; i < published.size(); ++i) {
            EXPECT_NE(published[i].kind, Kind::Unlocked);
            if (!published[i].backupMnemonics.empty()) {
                EXPECT_EQ(published[i].message, VaultController::kCreatedThenLockedMessage);
                EXPECT_EQ(published[i].fallback, Kind::Locked);
                phrases = published[i].backupMnemonics;
            }
        }
        ASSERT_EQ(phrases.size(), 3u) << "the phrases were lost";
        EXPECT_EQ(run(vaultevent::CheckVaultStatus{}).kind, Kind::Locked) << "the vault was kept";
        EXPECT_EQ(run(vaultevent::RecoverWithMnemonics{{phrases[0], phrases[1]}}).kind, Kind::Unlocked);
        run(vaultevent::LockVault{});
    }
}

TEST_F(VaultControllerTest, MistypedPreferencesNeitherEndTheProcessNorCount) {
    // Written by hand (or by another program): every value here has the wrong type for its key.
    // The document is built, not pasted together, so a Windows path's backslashes are escaped.
    const auto file = dir.path() / "mistyped.json";
    const auto entry = [](const char* type, nlohmann::json value) {
        return nlohmann::json{{"type", type}, {"value", std::move(value)}};
    };
    const nlohmann::json document = {
        {"format", 1},
        {"values",
         {{"vault_path", entry("text", (dir.path() / "none").string())},
          {"vault_created", entry("text", "yes")},
          {"auth_level", entry("text", "2")},
          {"auto_lock_minutes", entry("real", 1.0)},
          {"is_device_trusted", entry("integer", 1)}}}};
    std::ofstream(file) << document.dump();
    PreferencesStore mistyped(
        file, testSecretProtector(dir.path()));
    VaultService otherService{mistyped, crypto, mount,
                              [](const FtpSettings&) -> std::unique_ptr<StorageBackend> {
                                  throw std::runtime_error("no FTP here");
                              }};
    VaultController other{otherService, mistyped};
    other.add(vaultevent::CheckVaultStatus{});
    other.waitForIdle();
    EXPECT_EQ(other.state().kind, Kind::NoVault);
    other.autoLockTick();
    other.waitForIdle();
    EXPECT_EQ(other.state().kind, Kind::NoVault);
}

TEST_F(VaultControllerTest, AVaultDescriptionThatIsNoRegularFileIsSaidNotHidden) {
    std::filesystem::create_directories(dir.path() / "vault");
    std::filesystem::create_directory(dir.path() / "vault" / "vault.json");
    const auto& state = run(vaultevent::CheckVaultStatus{});
    EXPECT_EQ(state.kind, Kind::VaultError);
    EXPECT_EQ(state.fallback, Kind::Locked);
    EXPECT_NE(state.message.find("vault.json is not a regular file"), std::string::npos)
        << state.message;
}

TEST_F(VaultControllerTest, LockWithoutAVaultStillPublishesLocked) {
    run(vaultevent::CheckVaultStatus{});
    EXPECT_EQ(run(vaultevent::LockVault{}).kind, Kind::Locked);
}

TEST_F(VaultControllerTest, AutoLockCountsFromTheLastFileRequest) {
    using namespace std::chrono;
    run(vaultevent::CreateVault{"pw", 1});
    const auto t = VaultController::Clock::now();
    auto now = t;
    controller.setClock([&] { return now; });

    struct Case {
        std::int64_t minutes;
        std::optional<seconds> activityAgo;
        bool locks;
    };
    for (const auto& c : std::vector<Case>{{0, seconds{3600}, false},
                                           {-5, seconds{3600}, false},
                                           {1, std::nullopt, false},
                                           {1, seconds{59}, false},
                                           {1, seconds{60}, true}}) {
        preferences.setInt(prefkeys::kAutoLockMinutes, c.minutes);
        {
            std::lock_guard lock(mount.mutex);
            mount.activity = c.activityAgo ? std::optional(t - *c.activityAgo) : std::nullopt;
        }
        const std::size_t before = published.size();
        controller.autoLockTick();
        controller.waitForIdle();
        processEventsUntil([] { return false; }, 50);
        EXPECT_EQ(published.size() > before && published.back().kind == Kind::Locked, c.locks)
            << c.minutes << " min";
    }
    // Locked now: no key held, so ticks do nothing.
    const std::size_t before = published.size();
    controller.autoLockTick();
    controller.waitForIdle();
    EXPECT_EQ(published.size(), before);
}

}  // namespace
}  // namespace quillvex
