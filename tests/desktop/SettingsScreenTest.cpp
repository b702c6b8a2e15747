// The settings screen in the real application: values changed through its controls, saved
// and read back from the preferences file; switches that act at once; cancel; the update
// check; the hardware scan over this machine's real facilities.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>

#include "controller/VaultController.h"
#include "desktop/AppRoot.h"
#include "desktop/DesktopStartup.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferencesStore.h"
#include "shell/ui/MainScreenModel.h"
#include "shell/ui/NoticeCenter.h"
#include "shell/ui/WindowTrayHandler.h"
#include "support/DesktopTestApp.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

// The condition is never true, so events are processed for the whole time. Used to show that
// something does not happen.
void settle(int milliseconds) {
    processEventsUntil([] { return false; }, milliseconds);
}

/// The real application in a temporary home. The preferences are loaded once per process, as
/// in the application, so each test sets the keys it relies on.
class SettingsScreenTest : public TemporaryHomeTest {
  protected:
    void SetUp() override {
        desktopTestApp();
        preferences = PreferencesStore::instance();
        // The tests write and reopen the preferences file, so its folder has to exist.
        std::filesystem::create_directories(preferences->file().parent_path());
        vaultFolder = home->path() / "vaults" / "first";
        preferences->setText(prefkeys::kVaultPath, vaultFolder.string());
        preferences->setText(prefkeys::kDriveLetter, "Z:");
        // Removed keys fall back to their defaults, which the tests count on: minimize-to-tray on,
        // sensitivity 0.65 and the three lock switches on.
        preferences->remove(prefkeys::kMinimizeToTray);
        preferences->remove(prefkeys::kMonitorSensitivity);
        preferences->remove(prefkeys::kAutoLockMinutes);
        for (const auto key :
             {prefkeys::kLockOnScreenLock, prefkeys::kLockOnSleep, prefkeys::kLockOnSessionEnd})
            preferences->remove(key);

        // Built only after the preferences are set, so the application starts with these values.
        startup = std::make_unique<DesktopStartup>(desktopTestOptions());
        ASSERT_TRUE(startup->run()) << startup->errorMessage().toStdString();
        window = mainWindowOf(*startup);
        ASSERT_NE(window, nullptr);
        // No vault exists in the new home, so the start ends on the setup screen. That is the
        // state each test begins from.
        ASSERT_TRUE(processEventsUntil([&] { return contentScreen() == "SetupScreen"; }));
    }

    void TearDown() override {
        // Lets work in progress finish before its objects are destroyed. GoogleTest calls TearDown
        // even after a failed SetUp, when there may be no application yet.
        if (startup) startup->root()->vaultController().waitForIdle();
        startup.reset();
    }

    // Empty while no screen is loaded, so a comparison with a screen name simply fails and polling
    // goes on.
    QString contentScreen() {
        QObject* slot = find("contentSlot");
        if (!slot || !slot->property("item").value<QObject*>()) return {};
        return slot->property("screenName").toString();
    }

    /// By object name: in the screen the content area shows now (a screen that was left may
    /// linger until deleted), else anywhere in the window, items made by repeaters included.
    QObject* find(const char* objectName) {
        const QString name = QString::fromLatin1(objectName);
        QObject* slot = window->findChild<QObject*>(QStringLiteral("contentSlot"));
        auto* shown =
            slot ? qobject_cast<QQuickItem*>(slot->property("item").value<QObject*>()) : nullptr;
        if (shown) {
            // findChild searches only below an object, so the screen itself is compared
            // separately.
            if (shown->objectName() == name) return shown;
            if (QObject* found = shown->findChild<QObject*>(name)) return found;
            // Items made by a repeater may be only visual children, which findChild does not see;
            // the visual tree is searched as a second step.
            if (QObject* found = findItem(shown, name)) return found;
        }
        if (QObject* found = window->findChild<QObject*>(name)) return found;
        return findItem(window->contentItem(), name);
    }
    // Depth first, and the first match wins. The starting item itself is not compared.
    static QObject* findItem(QQuickItem* item, const QString& name) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == name) return child;
            if (QObject* found = findItem(child, name)) return found;
        }
        return nullptr;
    }
    // Null when the settings screen is not open.
    QObject* settingsModel() {
        QObject* screen = find("settingsScreen");
        return screen ? screen->property("model").value<QObject*>() : nullptr;
    }

    // Switches the view the way the navigation does and waits for the screen and its model. The
    // assertions end only this helper, so a test goes on after a failure here.
    void openSettings() {
        startup->root()->mainScreen().setActiveView(static_cast<int>(ActiveView::settings));
        ASSERT_TRUE(processEventsUntil([&] { return contentScreen() == "SettingsScreen"; }));
        ASSERT_NE(settingsModel(), nullptr);
    }
    // Without a vault, leaving the settings leads back to the setup screen, both after saving and
    // after cancelling.
    bool leftSettings() {
        return processEventsUntil([&] { return contentScreen() == "SetupScreen"; });
    }

    /// What a user's edit of a one-line field does: new text, then the edit signal.
    void type(const char* field, const QString& text) {
        QObject* item = find(field);
        ASSERT_NE(item, nullptr) << field;
        item->setProperty("text", text);
        // Qt emits textEdited only for input by the user, not for text set from code, so the
        // signal is sent by hand.
        QMetaObject::invokeMethod(item, "textEdited");
    }
    void chooseEntry(const char* box, int index) {
        QObject* item = find(box);
        ASSERT_NE(item, nullptr) << box;
        // Like a user's choice: the signal carries the index of the entry. Changing the box's
        // index from code would not emit it.
        QMetaObject::invokeMethod(item, "activated", Q_ARG(int, index));
    }
    void click(const char* button) {
        QObject* item = find(button);
        ASSERT_NE(item, nullptr) << button;
        // Emitting the signal would work on a disabled button too, so this check stands in for
        // what the user could not do.
        ASSERT_TRUE(item->property("enabled").toBool()) << button;
        QMetaObject::invokeMethod(item, "clicked");
    }
    /// The preferences as the next start of the application reads them from the file.
    std::shared_ptr<PreferencesStore> stored() {
        // Opens a second store on the same folder instead of using the one in memory, so a value
        // that was never written shows up as missing.
        return PreferencesStore::open(preferences->file().parent_path());
    }
    // The object must exist: a wrong name dereferences null here.
    QString text(const char* objectName) { return find(objectName)->property("text").toString(); }

    std::shared_ptr<PreferencesStore> preferences;
    std::filesystem::path vaultFolder;
    std::unique_ptr<DesktopStartup> startup;
    // Points into startup, which owns the window; not valid after startup has been reset.
    QQuickWindow* window = nullptr;
};


TEST_F(SettingsScreenTest, ChangedValuesAreSavedToThePreferencesFileAndTheScreenCloses) {
    // A storage type other than the expected one, so the later check for "local" shows that saving
    // writes it.
    preferences->setText(prefkeys::kVaultStorageType, "ftp");
    openSettings();
    EXPECT_EQ(text("vaultFolderField").toStdString(), vaultFolder.string());
    EXPECT_EQ(text("sensitivityValue"), "0.65");

    const auto chosen = home->path() / "vaults" / "second";
    type("vaultFolderField", QString::fromStdString(chosen.string()));
    chooseEntry("driveLetterBox", 3);  // "G:"
    chooseEntry("autoLockBox", 2);     // "15 Minutes"
    QObject* slider = find("sensitivitySlider");
    // Setting the value from code does not emit moved, so the signal follows separately; it is
    // what passes the new value on.
    slider->setProperty("value", 0.8);
    QMetaObject::invokeMethod(slider, "moved");
    // Shown with two decimals, and updated before anything is saved.
    EXPECT_EQ(text("sensitivityValue"), "0.80");
    EXPECT_EQ(find("driveLetterBox")->property("displayText").toString(), "G:");

    click("saveSettingsButton");
    ASSERT_TRUE(leftSettings());
    auto* notices =
        qobject_cast<NoticeCenter*>(startup->root()->property("notices").value<QObject*>());
    // The message is read after the screen has closed, so it has to outlive the screen.
    EXPECT_EQ(notices->text(), "Settings saved successfully.");

    // Everything below comes from the file, not from the running application.
    const auto file = stored();
    EXPECT_EQ(file->vaultStorageType(), "local");
    EXPECT_EQ(file->vaultPath(), chosen);
    EXPECT_EQ(file->driveLetter(), "G:");
    // The entry's text "15 Minutes" is stored as the plain number 15.
    EXPECT_EQ(file->autoLockMinutes(), 15);
    EXPECT_DOUBLE_EQ(file->monitorSensitivity(), 0.8);

    // Opening again reads the saved values.
    openSettings();
    EXPECT_EQ(text("vaultFolderField").toStdString(), chosen.string());
    EXPECT_EQ(find("autoLockBox")->property("currentText").toString(), "15 Minutes");
}

TEST_F(SettingsScreenTest, TheTraySwitchActsAtOnceWhileCancelDiscardsTheRest) {
    openSettings();
    QObject* row = find("minimizeToTrayRow");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->property("on").toBool());
    // The signal only asks for the change; the row's own state follows afterwards, hence the wait.
    QMetaObject::invokeMethod(row, "toggled", Q_ARG(bool, false));
    ASSERT_TRUE(processEventsUntil([&] { return !row->property("on").toBool(); }));
    // Already in the file although nothing was saved: the switch does not wait for the save
    // button.
    EXPECT_EQ(stored()->getBool(prefkeys::kMinimizeToTray), false);
    // The window handler's copy changes only when the screen is left by its own buttons.
    EXPECT_TRUE(startup->root()->windowTray().minimizeToTray());

    // Picks another drive letter that is then cancelled, as the counterpart to the switch, which
    // takes effect at once.
    chooseEntry("driveLetterBox", 0);
    click("cancelSettingsButton");
    ASSERT_TRUE(leftSettings());
    // Leaving by the cancel button hands the stored switch value to the window handler, although
    // the other edits are dropped.
    EXPECT_FALSE(startup->root()->windowTray().minimizeToTray());
    // Still the letter from SetUp, so the choice of entry 0 never reached the file.
    EXPECT_EQ(stored()->driveLetter(), "Z:");

    // A newly opened screen must start from the stored values, not from the edits that were
    // cancelled.
    openSettings();
    EXPECT_EQ(find("driveLetterBox")->property("displayText").toString(), "Z:");
    EXPECT_FALSE(find("minimizeToTrayRow")->property("on").toBool());
}

TEST_F(SettingsScreenTest, TheWalkAwaySwitchesShowTheirTextsStartOnAndActAtOnce) {
    struct Case {
        const char* row;
        const char* title;
        std::string_view key;
    };
    // Pairs each row with its preference key, so a switch wired to the wrong key fails on the
    // stored value.
    const Case cases[] = {
        {"lockOnScreenLockRow", "Lock When the Screen Locks", prefkeys::kLockOnScreenLock},
        {"lockOnSleepRow", "Lock Before Sleep or Hibernate", prefkeys::kLockOnSleep},
        {"lockOnSessionEndRow", "Lock on Log-Out, User Switch and Shutdown",
         prefkeys::kLockOnSessionEnd},
    };
    openSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        QObject* row = find(c.row);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->property("title").toString(), c.title);
        EXPECT_FALSE(row->property("subtitle").toString().isEmpty());
        // On by default, because SetUp removed the three keys.
        EXPECT_TRUE(row->property("on").toBool());
        QMetaObject::invokeMethod(row, "toggled", Q_ARG(bool, false));
        ASSERT_TRUE(processEventsUntil([&] { return !row->property("on").toBool(); }));
        // Read from the file right after each switch, before any button of the screen is pressed.
        EXPECT_EQ(stored()->getBool(c.key), false);
    }
    // Cancelling must not bring the switches back, since their values are already stored.
    click("cancelSettingsButton");
    ASSERT_TRUE(leftSettings());
    openSettings();
    for (const auto& c : cases) EXPECT_FALSE(find(c.row)->property("on").toBool()) << c.row;
}

// "CHANGE PASSWORD" opens its dialog; a current password that opens nothing is refused there,
// and the dialog stays for another try.
TEST_F(SettingsScreenTest, ChangePasswordAsksForTheCurrentPasswordAndSaysWhenItIsWrong) {
    openSettings();
    // The dialog object exists while it is closed, so its visibility, not its presence, tells
    // whether it is open.
    QObject* dialog = find("changePasswordDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->property("visible").toBool());
    click("changePasswordButton");
    ASSERT_TRUE(processEventsUntil([&] { return dialog->property("visible").toBool(); }));
    // No vault was created in this test, so no current password can be right. The two new ones
    // match, so the refusal cannot come from a difference between them.
    find("currentPasswordField")->setProperty("text", "not this vault's");
    find("newPasswordField")->setProperty("text", "a new password 1");
    find("confirmPasswordField")->setProperty("text", "a new password 1");
    click("changePasswordSubmit");
    QObject* confirmation = find("confirmPasswordField");
    // The refusal arrives through the event loop. It is shown at the confirmation field, although
    // it concerns the current password.
    ASSERT_TRUE(processEventsUntil([&] {
        return confirmation->property("errorText").toString().startsWith("The current password");
    }));
    EXPECT_TRUE(dialog->property("visible").toBool());
    click("changePasswordCancel");
    EXPECT_TRUE(processEventsUntil([&] { return !dialog->property("visible").toBool(); }));
}

TEST_F(SettingsScreenTest, TheHardwareScanReportsThisMachineAndTheUpdateCheckItsDialog) {
    openSettings();
    // No Windows Hello here, and the test machine has no camera.
    ASSERT_NE(find("hardwareRow0"), nullptr);
    // The rows are made anew when results arrive, so each look finds the row again.
    ASSERT_TRUE(processEventsUntil([&] {
        // Looked up on every pass: a pointer kept from before could belong to a row that has since
        // been replaced.
        QObject* fingerprint = find("hardwareRow0");
        return fingerprint &&
               fingerprint->property("entry").toMap()["status"].toString() == "Not Detected";
    }));
    EXPECT_EQ(text("rescanButton"), "RE-RUN SCAN");

    click("checkUpdatesButton");
    // Read without processing events in between, so the button must change at once. Being disabled
    // keeps a second check from being started meanwhile.
    EXPECT_EQ(text("checkUpdatesButton"), "CHECKING...");
    EXPECT_FALSE(find("checkUpdatesButton")->property("enabled").toBool());
    QObject* dialog = find("updateDialog");
    ASSERT_NE(dialog, nullptr);
    // The dialog must wait for the result and not open at the click.
    EXPECT_FALSE(dialog->property("opened").toBool());
    ASSERT_TRUE(processEventsUntil([&] { return dialog->property("opened").toBool(); }, 5000));
    EXPECT_EQ(text("updateDialogText"), "You are running the latest version of Quillvex (V0.65).");
    // The button is usable text again once the result is shown.
    EXPECT_EQ(text("checkUpdatesButton"), "CHECK FOR UPDATES");
}

TEST_F(SettingsScreenTest, LeavingDuringTheUpdateCheckShowsNoDialog) {
    openSettings();
    click("checkUpdatesButton");
    // Leaves through the navigation, not through the screen's own buttons, while the check is
    // still pending.
    startup->root()->mainScreen().setActiveView(static_cast<int>(ActiveView::dashboard));
    ASSERT_TRUE(leftSettings());
    // Keeps the event loop running after the screen is left, so a late result has time to do harm
    // if it could.
    settle(1600);
    // The screen and its dialog are gone; the pending check of the gone screen showed nothing.
    EXPECT_EQ(find("settingsScreen"), nullptr);
    // The search covers the whole window, so a dialog left behind outside the current screen would
    // be found too.
    EXPECT_EQ(find("updateDialog"), nullptr);
    EXPECT_EQ(contentScreen(), "SetupScreen");
}

}  // namespace
}  // namespace quillvex
