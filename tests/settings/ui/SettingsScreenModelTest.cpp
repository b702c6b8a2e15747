/*
 * Follows settings from the preferences file into the screen, through edits, and back to the file.
 * openScreen() fills the screen from the stored values; edits to the folder, letter, lock time and
 * sensitivity stay in the screen until save() queues a job, which finishWork() runs. The tray,
 * lock and start-up switches do not wait for save(), but they use the same scheduler. What was
 * stored is read back through reloaded() or the shared preferences object, and failWrites shows
 * how far a save got before it stopped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "platform/AtomicFile.h"
#include "platform/RunAtStartup.h"
#include "profile/PreferencesStore.h"
#include "recovery/RecordingMount.h"
#include "settings/ui/AboutSectionModel.h"
#include "settings/ui/HardwareScanModel.h"
#include "settings/ui/SettingsScreenModel.h"
#include "shell/ui/NoticeCenter.h"
#include "shell/ui/RunAtStartupSwitch.h"
#include "shell/ui/ShellFakes.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"
#include "vault/VaultService.h"

namespace quillvex {
namespace {

/// Start-up entries in memory.
class MemoryRunAtStartupStore : public RunAtStartupStore {
  public:
    std::optional<std::string> command(std::string_view name) override {
        const auto found = entries.find(std::string(name));
        if (found == entries.end()) return std::nullopt;
        return found->second;
    }
    void write(std::string_view name, std::string_view program) override {
        entries[std::string(name)] = program;
    }
    void remove(std::string_view name) override { entries.erase(std::string(name)); }

    std::map<std::string, std::string> entries;
};

/// The settings screen over a real vault service (its mount only records keys) and a real
/// preferences file whose writes can be made to fail.
class SettingsScreenModelTest : public ::testing::Test {
  protected:
    SettingsScreenModelTest() { qtTestApp(); }

    // The parts are raw pointers and absent by default, so a test passes just the sections it
    // needs. The callbacks reach the fixture's members, not the screen, so a queued save can still
    // call them after the screen is gone.
    std::unique_ptr<SettingsScreenModel> openScreen(SettingsScreenModel::Parts parts = {}) {
        SettingsScreenModel::Services services;
        services.preferences = &preferences;
        services.setLocalVaultLocation = [this](const std::string& folder,
                                                const std::string& letter) {
            ++locationChanges;
            service.setLocalVaultLocation(std::filesystem::path(folder), letter);
        };
        services.checkVaultStatus = [this] { ++statusChecks; };
        services.scheduler = scheduler;
        services.notices = &notices;
        return std::make_unique<SettingsScreenModel>(std::move(services), parts);
    }

    /// A second store over the same file: what the next start of the application reads.
    PreferencesStore reloaded() const {
        // A new store has only the file to go by, so it shows what was really written and not what
        // preferences holds in memory.
        return PreferencesStore(dir.path() / "prefs.json",
                                testSecretProtector(dir.path()));
    }

    // The order of the members matters from here on: dir is created first and destroyed last,
    // failWrites exists before the writer that reads it, and preferences, crypto and mount exist
    // before the service built on them.
    TempDir dir;
    std::atomic<bool> failWrites{false};
    PreferencesStore preferences{
        dir.path() / "prefs.json", testSecretProtector(dir.path()),
        [this](const std::filesystem::path& file, std::string_view content) {
            // Thrown before the file is touched, so a failed write leaves the earlier content in
            // place.
            if (failWrites) throw std::runtime_error("disk full");
            writeFileAtomically(file, content, AtomicFileMode::kOwnerOnly);
        }};
    CryptoEngine crypto;
    RecordingMount mount;
    VaultService service{preferences, crypto, mount, {}};
    std::shared_ptr<shelltest::ManualScheduler> scheduler =
        std::make_shared<shelltest::ManualScheduler>();
    NoticeCenter notices{scheduler};
    int locationChanges = 0;
    int statusChecks = 0;
};

TEST_F(SettingsScreenModelTest, OpensWithTheDefaultsWhenNothingIsStored) {
    const auto screen = openScreen();
    EXPECT_EQ(screen->selectedSection(), 0);
    EXPECT_EQ(screen->sections(),
              (QStringList{"General Settings", "System Integration", "Ransomware Shield",
                           "Hardware Scan", "Recovery Mechanisms", "About & Updates"}));
    EXPECT_EQ(screen->vaultFolder().toStdString(), PreferencesStore::defaultVaultPath().string());
    EXPECT_EQ(screen->driveLetter(), "Z:");
    EXPECT_EQ(screen->driveLetters().at(screen->driveLetterIndex()), "Z:");
    EXPECT_EQ(screen->sensitivityText(), "0.65");
    EXPECT_EQ(screen->autoLockLabels().at(screen->autoLockIndex()), "Never");
    EXPECT_TRUE(screen->minimizeToTray());
}

TEST_F(SettingsScreenModelTest, OpensWithTheStoredValuesAndAnEmptyFolderReadsAsTheDefault) {
    preferences.setText(prefkeys::kVaultPath, "/srv/vaults/mine");
    preferences.setText(prefkeys::kDriveLetter, "F:");
    preferences.setReal(prefkeys::kMonitorSensitivity, 0.8);
    preferences.setInt(prefkeys::kAutoLockMinutes, 30);
    preferences.setBool(prefkeys::kMinimizeToTray, false);
    auto screen = openScreen();
    EXPECT_EQ(screen->vaultFolder(), "/srv/vaults/mine");
    EXPECT_EQ(screen->driveLetterIndex(), 2);
    EXPECT_EQ(screen->sensitivityText(), "0.80");
    EXPECT_EQ(screen->autoLockLabels().at(screen->autoLockIndex()), "30 Minutes");
    EXPECT_FALSE(screen->minimizeToTray());

    // The open screen took its values earlier; opening it again makes it read the empty folder.
    preferences.setText(prefkeys::kVaultPath, "");
    screen = openScreen();
    EXPECT_EQ(screen->vaultFolder().toStdString(), PreferencesStore::defaultVaultPath().string());
}

TEST_F(SettingsScreenModelTest, SavingAnFtpProfileSwitchesItToTheLocalFolderAndClosesWithANotice) {
    preferences.setText(prefkeys::kVaultStorageType, "ftp");
    preferences.setText(prefkeys::kFtpHost, "ftp.example.org");
    const auto screen = openScreen();
    int closed = 0;
    QObject::connect(screen.get(), &SettingsScreenModel::closeRequested, [&closed] { ++closed; });

    const auto folder = dir.path() / "local vault";
    screen->setVaultFolder(QString::fromStdString(folder.string()));
    // indexOf() gives -1 for an unknown entry, and the screen ignores -1. A renamed choice would
    // thus show up below as an unchanged letter or time.
    screen->chooseDriveLetter(screen->driveLetters().indexOf("W:"));
    screen->chooseAutoLock(screen->autoLockLabels().indexOf("15 Minutes"));
    screen->setSensitivity(0.42);
    screen->save();
    // save() has only queued the job. The screen must neither close nor report success before it
    // has run.
    EXPECT_TRUE(screen->saving());
    EXPECT_EQ(closed, 0);

    scheduler->finishWork();
    EXPECT_FALSE(screen->saving());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(statusChecks, 1);
    EXPECT_EQ(notices.text(), "Settings saved successfully.");
    EXPECT_FALSE(notices.isError());

    const PreferencesStore stored = reloaded();
    // The profile began as ftp; saving a local folder also sets the storage type, without a
    // separate choice on the screen.
    EXPECT_EQ(stored.vaultStorageType(), "local");
    EXPECT_EQ(stored.vaultPath(), folder);
    EXPECT_EQ(stored.driveLetter(), "W:");
    EXPECT_EQ(stored.autoLockMinutes(), 15);
    EXPECT_DOUBLE_EQ(stored.monitorSensitivity(), 0.42);
    // The FTP settings stay for a later switch back.
    EXPECT_EQ(stored.ftpHost(), "ftp.example.org");
}

TEST_F(SettingsScreenModelTest, SavingWhileTheVaultIsMountedMountsItAgainWithTheSameKey) {
    // Keeps the vault inside the temporary folder, because createVault() and the later save use
    // the stored path.
    preferences.setText(prefkeys::kVaultPath, (dir.path() / "vault").string());
    service.createVault("pw", 1);
    ASSERT_EQ(mount.keys().size(), 1u);

    const auto screen = openScreen();
    screen->chooseDriveLetter(screen->driveLetters().indexOf("V:"));
    screen->save();
    scheduler->finishWork();
    // One key comes from creating the vault, one from mounting it again under the new letter. They
    // must be equal, since the password is not entered a second time.
    ASSERT_EQ(mount.keys().size(), 2u);
    EXPECT_TRUE(mount.keys()[0] == mount.keys()[1]);
    EXPECT_EQ(service.driveLetter(), "V:");
    service.lockVault();
}

TEST_F(SettingsScreenModelTest, AnEmptyFolderFieldMakesSaveDoNothingAtAll) {
    const auto screen = openScreen();
    int closed = 0;
    QObject::connect(screen.get(), &SettingsScreenModel::closeRequested, [&closed] { ++closed; });
    screen->setVaultFolder("");
    // A valid change beside the empty folder: if save() wrote the other values anyway, the key
    // would be found below.
    screen->setSensitivity(0.9);
    screen->save();
    // Would run a job queued by save(), so the zeros below cannot just mean that it is still
    // waiting.
    scheduler->finishWork();
    EXPECT_FALSE(screen->saving());
    EXPECT_EQ(locationChanges, 0);
    EXPECT_EQ(statusChecks, 0);
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(notices.visible());
    EXPECT_FALSE(preferences.contains(prefkeys::kMonitorSensitivity));
}

TEST_F(SettingsScreenModelTest, TheFolderIsSavedAsTypedAndAPickedFolderReplacesTheText) {
    const auto screen = openScreen();
    // An empty URL carries no folder and must not clear the field.
    screen->chooseFolder(QUrl());
    EXPECT_EQ(screen->vaultFolder().toStdString(), PreferencesStore::defaultVaultPath().string());
    screen->chooseFolder(QUrl::fromLocalFile("/media/usb/Vault"));
    EXPECT_EQ(screen->vaultFolder(), "/media/usb/Vault");

    // The spaces at both ends belong to the folder's name. Trimming them would point the vault at
    // another folder.
    const std::string typed = (dir.path() / " padded ").string();
    screen->setVaultFolder(QString::fromStdString(typed));
    screen->save();
    scheduler->finishWork();
    EXPECT_EQ(preferences.getText(prefkeys::kVaultPath), typed);
}

TEST_F(SettingsScreenModelTest, AFailedSaveStopsWhereItFailedKeepsTheScreenOpenAndSaysWhy) {
    preferences.setText(prefkeys::kVaultPath, (dir.path() / "vault").string());
    const auto screen = openScreen();
    int closed = 0;
    QObject::connect(screen.get(), &SettingsScreenModel::closeRequested, [&closed] { ++closed; });
    screen->setSensitivity(0.5);
    // Set only after the path above is stored, since setText() goes through the same failing
    // writer. The first write of the save then throws, and its text ends up in the notice.
    failWrites = true;
    screen->save();
    scheduler->finishWork();
    EXPECT_FALSE(screen->saving());
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(statusChecks, 0);
    EXPECT_TRUE(notices.isError());
    EXPECT_EQ(notices.text(), "Settings could not be saved: disk full");
    // The sensitivity comes after the profile, which failed first.
    EXPECT_FALSE(preferences.contains(prefkeys::kMonitorSensitivity));
    EXPECT_EQ(screen->sensitivityText(), "0.50");

    // The typed values are still there for another try.
    failWrites = false;
    screen->save();
    scheduler->finishWork();
    EXPECT_EQ(closed, 1);
    EXPECT_DOUBLE_EQ(reloaded().monitorSensitivity(), 0.5);
}

TEST_F(SettingsScreenModelTest, CancelClosesAndDiscardsUnsavedValues) {
    preferences.setText(prefkeys::kDriveLetter, "E:");
    auto screen = openScreen();
    int closed = 0;
    QObject::connect(screen.get(), &SettingsScreenModel::closeRequested, [&closed] { ++closed; });
    screen->chooseDriveLetter(screen->driveLetters().indexOf("H:"));
    screen->chooseAutoLock(4);
    screen->setSensitivity(0.3);
    screen->setVaultFolder("/elsewhere");
    screen->cancel();
    EXPECT_EQ(closed, 1);
    // The screen is destroyed before the queue runs, so a save started by cancel() would still
    // show up as a location change.
    screen.reset();
    scheduler->finishWork();

    EXPECT_EQ(locationChanges, 0);
    screen = openScreen();
    EXPECT_EQ(screen->driveLetter(), "E:");
    EXPECT_EQ(screen->autoLockIndex(), 0);
    EXPECT_EQ(screen->sensitivityText(), "0.65");
    EXPECT_EQ(reloaded().driveLetter(), "E:");
}

TEST_F(SettingsScreenModelTest, AScreenLeftBeforeItsSaveEndsShowsNothingAndDoesNotClose) {
    preferences.setText(prefkeys::kVaultPath, (dir.path() / "vault").string());
    auto screen = openScreen();
    int closed = 0;
    QObject::connect(screen.get(), &SettingsScreenModel::closeRequested, [&closed] { ++closed; });
    screen->save();
    // The job is queued but has not run. It must not rely on the screen: the location is still
    // changed, while the status check, the notice and the closing are dropped with the screen.
    screen.reset();
    scheduler->finishWork();
    EXPECT_EQ(locationChanges, 1);
    EXPECT_EQ(statusChecks, 0);
    EXPECT_FALSE(notices.visible());
    EXPECT_EQ(closed, 0);
}

TEST_F(SettingsScreenModelTest, ChoicesOutsideTheListsAreIgnoredAndTheSensitivityStaysInItsRange) {
    const auto screen = openScreen();
    int changed = 0;
    QObject::connect(screen.get(), &SettingsScreenModel::valuesChanged, [&changed] { ++changed; });
    // Index 10 lies past the last letter, 5 past the last lock time, and -1 is what a failed
    // indexOf() gives. Each must return without a signal.
    screen->chooseDriveLetter(10);
    screen->chooseDriveLetter(-1);
    screen->chooseAutoLock(5);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(screen->driveLetter(), "Z:");
    EXPECT_EQ(screen->autoLockMinutes(), 0);

    // The range is 0.30 to 0.90: 0.95 is cut to 0.90 and 0.1 raised to 0.30. Inside it the text is
    // rounded to two decimals, so 0.456 reads 0.46.
    screen->setSensitivity(0.95);
    EXPECT_EQ(screen->sensitivityText(), "0.90");
    screen->setSensitivity(0.1);
    EXPECT_EQ(screen->sensitivityText(), "0.30");
    screen->setSensitivity(0.456);
    EXPECT_EQ(screen->sensitivityText(), "0.46");
}

TEST_F(SettingsScreenModelTest, AStoredLetterOutsideTheChoicesSelectsNoneAndIsSavedUnchanged) {
    preferences.setText(prefkeys::kVaultPath, (dir.path() / "vault").string());
    preferences.setText(prefkeys::kDriveLetter, "Q:");
    const auto screen = openScreen();
    // No choice is selected, yet the stored letter is kept. Falling back to the first choice would
    // move the vault to another drive on a save that did not touch the letter.
    EXPECT_EQ(screen->driveLetterIndex(), -1);
    screen->save();
    scheduler->finishWork();
    EXPECT_EQ(reloaded().driveLetter(), "Q:");
}

TEST_F(SettingsScreenModelTest, MinimizeToTrayIsWrittenAtOnceAndAFailedWriteLeavesTheSwitch) {
    const auto screen = openScreen();
    int moved = 0;
    QObject::connect(screen.get(), &SettingsScreenModel::minimizeToTrayChanged,
                     [&moved] { ++moved; });
    screen->setMinimizeToTray(false);
    scheduler->finishWork();
    EXPECT_FALSE(screen->minimizeToTray());
    EXPECT_EQ(reloaded().getBool(prefkeys::kMinimizeToTray), false);

    failWrites = true;
    screen->setMinimizeToTray(true);
    scheduler->finishWork();
    EXPECT_FALSE(screen->minimizeToTray());
    // One signal for the successful write and one for the failed one. The second is needed
    // although the value is still false, because a control that has already flipped must be told
    // to read it again.
    EXPECT_EQ(moved, 2);
    EXPECT_FALSE(notices.visible());
    EXPECT_EQ(reloaded().getBool(prefkeys::kMinimizeToTray), false);
}

TEST_F(SettingsScreenModelTest, WalkAwaySwitchesAreOnByDefaultReadStoredAndWrittenAtOnce) {
    // The switches differ only in their key, getter and setter; member pointers let one loop check
    // them.
    struct Case {
        std::string_view key;
        bool (SettingsScreenModel::*shown)() const;
        void (SettingsScreenModel::*set)(bool);
    };
    const Case cases[] = {
        {prefkeys::kLockOnScreenLock, &SettingsScreenModel::lockOnScreenLock,
         &SettingsScreenModel::setLockOnScreenLock},
        {prefkeys::kLockOnSleep, &SettingsScreenModel::lockOnSleep,
         &SettingsScreenModel::setLockOnSleep},
        {prefkeys::kLockOnSessionEnd, &SettingsScreenModel::lockOnSessionEnd,
         &SettingsScreenModel::setLockOnSessionEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        failWrites = false;
        preferences.remove(c.key);
        auto screen = openScreen();
        EXPECT_TRUE(((*screen).*c.shown)());

        int moved = 0;
        QObject::connect(screen.get(), &SettingsScreenModel::lockSwitchesChanged,
                         [&moved] { ++moved; });
        ((*screen).*c.set)(false);
        scheduler->finishWork();
        EXPECT_FALSE(((*screen).*c.shown)());
        EXPECT_EQ(reloaded().getBool(c.key), false);
        // Only its own key moved.
        for (const auto& other : cases) {
            if (other.key != c.key) {
                EXPECT_TRUE(((*screen).*other.shown)());
            }
        }
        EXPECT_FALSE(((*openScreen()).*c.shown)()) << "read back when the screen opens again";

        failWrites = true;
        ((*screen).*c.set)(true);
        scheduler->finishWork();
        EXPECT_FALSE(((*screen).*c.shown)());
        EXPECT_EQ(moved, 2);
        EXPECT_EQ(reloaded().getBool(c.key), false);
        // Writes must work again before the key is removed. The next case expects the other
        // switches to be on, which holds only if this one is back at its default.
        failWrites = false;
        preferences.remove(c.key);
    }
}

TEST_F(SettingsScreenModelTest, OpeningAsksForTheStartUpEntryAndStartsTheHardwareScan) {
    auto entries = std::make_shared<MemoryRunAtStartupStore>();
    // The entry has the same name and program that setup() is given below, so the switch has to
    // turn on once the entry is looked up.
    entries->entries["Quillvex"] = "/usr/bin/quillvex";
    auto facility = std::make_shared<RunAtStartup>(entries);
    facility->setup("Quillvex", "/usr/bin/quillvex");
    int scans = 0;
    SettingsScreenModel::Parts parts;
    // Created without a parent; the screen adopts the part, as the parent check below shows, and
    // so deletes it with itself.
    parts.runAtStartup = new RunAtStartupSwitch(facility, scheduler, notices);
    parts.hardware = new HardwareScanModel(
        [&scans] {
            ++scans;
            return HardwareScanResult{true, false, true};
        },
        scheduler);
    const auto screen = openScreen(parts);
    // Opening has only queued the lookup, so the switch is still off although the entry exists.
    // The first finishWork() completes both the lookup and the scan.
    EXPECT_FALSE(parts.runAtStartup->checked());
    EXPECT_TRUE(parts.hardware->scanning());
    EXPECT_EQ(parts.runAtStartup->parent(), screen.get());

    scheduler->finishWork();
    EXPECT_TRUE(parts.runAtStartup->checked());
    EXPECT_EQ(scans, 1);
    EXPECT_FALSE(parts.hardware->scanning());

    // The switch acts at once, without "SAVE SETTINGS".
    parts.runAtStartup->setRunAtStartup(false);
    scheduler->finishWork();
    EXPECT_TRUE(entries->entries.empty());
    EXPECT_EQ(notices.text(), "Startup launch disabled.");
}

TEST_F(SettingsScreenModelTest, QuitOfTheAboutSectionIsTheScreensQuitAction) {
    SettingsScreenModel::Parts parts;
    // The browser callback is left empty because this test does not open the page.
    parts.about = new AboutSectionModel(QUrl("https://example.org"), {}, scheduler);
    const auto screen = openScreen(parts);
    int quit = 0;
    QObject::connect(screen.get(), &SettingsScreenModel::quitRequested, [&quit] { ++quit; });
    parts.about->quit();
    EXPECT_EQ(quit, 1);
}

}  // namespace
}  // namespace quillvex
