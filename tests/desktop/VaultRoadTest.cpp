// One whole road through the real desktop screens under the offscreen platform: create a
// level-1 vault, see its backup phrases, lock, unlock with the password, and start the shield
// on a folder. The vault is served and mounted for real (rclone over FUSE) below a temporary
// mount root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <csignal>
#include <fstream>

#include "desktop/AppRoot.h"
#include "desktop/DesktopStartup.h"
#include "desktop/StopSignals.h"
#include "profile/PreferencesStore.h"
#include "shield/ui/ShieldPanelModel.h"
#include "support/DesktopTestApp.h"
#include "support/SessionBuses.h"
#include "support/TempDir.h"
#include "vault/ui/UnlockedVaultModel.h"

namespace quillvex {
namespace {

constexpr const char* kPassword = "Correct-Horse-Battery-42";

bool fuseUsable() {
    const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) return false;
    close(device);
    return access("/usr/bin/fusermount3", X_OK) == 0 && access("/usr/bin/rclone", X_OK) == 0;
}

bool isMountPoint(const std::filesystem::path& folder) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        if (line.find(" " + folder.string() + " ") != std::string::npos) return true;
    }
    return false;
}

class VaultRoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fuseUsable()) GTEST_SKIP() << "FUSE, fusermount3 or rclone is not usable here";
        useTemporaryHome(home.path());
        qputenv("QUILLVEX_MOUNT_ROOT", (home.path() / "drives").string().c_str());
        desktopTestApp();
        // The preferences are opened once per process: point this road at its own vault.
        auto preferences = PreferencesStore::instance();
        preferences->remove(prefkeys::kVaultCreated);
        preferences->remove(prefkeys::kDriveLetter);
        preferences->setText(prefkeys::kVaultPath, (home.path() / "vault").string());
        std::filesystem::create_directories(watched());
    }

    std::filesystem::path watched() const { return home.path() / "Documents"; }
    std::filesystem::path mountPoint() const { return home.path() / "drives" / "Z"; }

    QQuickWindow* window() { return mainWindowOf(*startup); }
    /// The visible item of that name (delegates of views are not children of the window, only
    /// of its content item), else any item of that name.
    template <typename T = QQuickItem>
    T* find(const char* objectName) {
        const QString name = QString::fromLatin1(objectName);
        T* any = nullptr;
        for (auto* item : window()->contentItem()->findChildren<QQuickItem*>(name)) {
            if (item->isVisible()) {
                if (auto* typed = qobject_cast<T*>(item)) return typed;
            }
            if (!any) any = qobject_cast<T*>(item);
        }
        return any ? any : window()->findChild<T*>(name);
    }
    QString text(const char* objectName) {
        QObject* item = find<QObject>(objectName);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    bool shown(const char* objectName) {
        QQuickItem* item = find(objectName);
        return item && item->isVisible();
    }
    QString contentScreen() {
        QObject* slot = find<QObject>("contentSlot");
        if (!slot || !slot->property("item").value<QObject*>()) return {};
        return slot->property("screenName").toString();
    }
    bool reach(const char* screen, int timeoutMs = 20000) {
        return processEventsUntil([&] { return contentScreen() == screen; }, timeoutMs);
    }
    /// Items of that name in the visual tree (delegates of repeaters are not QObject children).
    static QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
        QList<QQuickItem*> found;
        for (QQuickItem* child : root->childItems()) {
            if (child->objectName() == name) found << child;
            found << itemsNamed(child, name);
        }
        return found;
    }
    std::string vaultStatus() {
        const VaultState& state = startup->root()->vaultController().state();
        return "screen " + contentScreen().toStdString() + ", vault " +
               VaultState::kindName(state.kind) + ": " + state.message;
    }
    /// Keys typed into a field.
    void type(const char* objectName, const QString& value) {
        QQuickItem* field = find(objectName);
        ASSERT_NE(field, nullptr) << objectName;
        ASSERT_TRUE(field->isVisible() && field->isEnabled()) << objectName;
        field->forceActiveFocus();
        for (const QChar c : value) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(window(), &press);
            QCoreApplication::sendEvent(window(), &release);
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(field->property("text").toString(), value) << objectName;
    }
    /// A click on a button the user can see and use. Synthesised mouse presses do not reach
    /// the content under the offscreen platform here, so the button's own click is emitted.
    void press(const char* objectName) {
        QQuickItem* item = find(objectName);
        ASSERT_NE(item, nullptr) << objectName;
        ASSERT_TRUE(item->isVisible()) << objectName;
        ASSERT_TRUE(item->isEnabled()) << objectName;
        ASSERT_TRUE(QMetaObject::invokeMethod(item, "clicked")) << objectName;
        QCoreApplication::processEvents();
    }

    /// Creates a vault of level 1 (the password alone) on the setup screen, and waits until it
    /// is unlocked.
    void createLevelOneVault() {
        const auto levelCards = itemsNamed(window()->contentItem(), "levelCard1");
        ASSERT_EQ(levelCards.size(), 1);
        ASSERT_TRUE(QMetaObject::invokeMethod(levelCards.front(), "chosen"));
        type("setupPasswordField", kPassword);
        type("setupConfirmField", kPassword);
        press("createVaultButton");
        ASSERT_TRUE(reach("UnlockedVaultView", 60000)) << vaultStatus();
    }

    TempDir home;
    std::unique_ptr<DesktopStartup> startup;
};

TEST_F(VaultRoadTest, CreateSeePhrasesLockUnlockAndStartTheShield) {
    startup = std::make_unique<DesktopStartup>(desktopTestOptions());
    ASSERT_TRUE(startup->run()) << startup->errorMessage().toStdString();
    ASSERT_TRUE(reach("SetupScreen"));
    createLevelOneVault();
    if (HasFatalFailure()) return;

    // Mounted for real where EXPLORE opens it; the phrases replace the device status.
    EXPECT_TRUE(isMountPoint(mountPoint())) << mountPoint();
    auto* vaultModel = window()->findChild<UnlockedVaultModel*>();
    ASSERT_NE(vaultModel, nullptr);
    EXPECT_EQ(vaultModel->exploreUrl(),
              QUrl::fromLocalFile(QString::fromStdString(mountPoint().string())));
    // The drive is named by its mount point, the home folder written "~" where it is inside.
    const QString homeFolder = qEnvironmentVariable("HOME");
    QString shownMountPoint = QString::fromStdString(mountPoint().string());
    if (shownMountPoint.startsWith(homeFolder + '/'))
        shownMountPoint = '~' + shownMountPoint.mid(homeFolder.size());
    EXPECT_EQ(text("mountedOnText"), "Mounted on " + shownMountPoint);
    EXPECT_EQ(text("storageLine").toStdString(),
              "Files in " + shownMountPoint.toStdString() + " are encrypted on " +
                  (home.path() / "vault").string() + " and synced in real-time.");
    EXPECT_TRUE(shown("backupPhrasesBox"));
    EXPECT_FALSE(shown("deviceStatusBox"));
    QStringList phrases;
    for (QQuickItem* phrase : itemsNamed(window()->contentItem(), "backupPhrase"))
        phrases << phrase->property("text").toString();
    ASSERT_EQ(phrases.size(), 3);
    for (const QString& phrase : phrases)
        EXPECT_GE(phrase.split(' ').size(), 20) << phrase.toStdString();
    // Every word of each phrase is in sight at the narrowest window a user may have, and wider:
    // no line runs past its item, and no item past the side of a clipping parent or the window.
    for (const int width : {960, 1280}) {
        SCOPED_TRACE(width);
        window()->resize(width, 720);
        processEventsUntil([&] { return window()->width() == width; }, 2000);
        QCoreApplication::processEvents();
        for (QQuickItem* phrase : itemsNamed(window()->contentItem(), "backupPhrase")) {
            const qreal textWidth = phrase->property("contentWidth").toReal();
            EXPECT_LE(textWidth, phrase->width() + 0.5) << "a line runs past its item";
            const QRectF shown = phrase->mapRectToScene(QRectF(0, 0, textWidth, phrase->height()));
            EXPECT_LE(shown.right(), width);
            for (QQuickItem* up = phrase->parentItem(); up; up = up->parentItem()) {
                if (!up->clip()) continue;
                const QRectF clip = up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
                // Across only: a card lower on the page is reached by scrolling down.
                EXPECT_TRUE(clip.left() <= shown.left() + 0.5 && shown.right() <= clip.right() + 0.5)
                    << "clipped by " << up->objectName().toStdString();
            }
        }
    }
    press("copyAllButton");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), phrases.join("\n\n"));

    // Lock: back to the unlock screen, the drive goes.
    press("lockVaultButton");
    ASSERT_TRUE(reach("UnlockScreen"));
    EXPECT_EQ(text("headerSubtitle"), "Locked");
    EXPECT_TRUE(processEventsUntil([&] { return !isMountPoint(mountPoint()); }, 20000));

    // Unlock with the password: the device status instead of the phrases.
    type("unlockPasswordField", kPassword);
    press("unlockVaultButton");
    ASSERT_TRUE(reach("UnlockedVaultView", 60000)) << vaultStatus();
    EXPECT_TRUE(isMountPoint(mountPoint()));
    EXPECT_FALSE(shown("backupPhrasesBox"));
    EXPECT_TRUE(shown("deviceStatusBox"));
    EXPECT_EQ(text("deviceStatusValue"), "Trusted");

    // The shield: no folder, no start; the folder picker's choice, then calibration runs on
    // the monitor's real one-second samples.
    EXPECT_EQ(text("shieldBadge"), "INACTIVE");
    EXPECT_EQ(text("chosenFolderText"), "No directory selected");
    EXPECT_FALSE(find("startMonitoringButton")->isEnabled());
    auto* panel = window()->findChild<ShieldPanelModel*>();
    ASSERT_NE(panel, nullptr);
    panel->chooseFolder(QUrl::fromLocalFile(QString::fromStdString(watched().string())));
    press("startMonitoringButton");
    ASSERT_TRUE(processEventsUntil([&] { return text("shieldBadge") == "CALIBRATING"; }, 5000));
    EXPECT_EQ(text("watchedFolderText").toStdString(), watched().string());
    EXPECT_TRUE(shown("stopMonitoringButton"));
    EXPECT_TRUE(processEventsUntil([&] { return text("calibrationPercent") != "0%"; }, 5000))
        << "no calibration sample arrived";

    // Leave nothing running: stop the shield, lock, and let the unmount finish.
    press("stopMonitoringButton");
    EXPECT_TRUE(processEventsUntil([&] { return text("shieldBadge") == "INACTIVE"; }, 5000));
    press("lockVaultButton");
    ASSERT_TRUE(reach("UnlockScreen"));
    startup.reset();
    EXPECT_FALSE(isMountPoint(mountPoint()));
}

// The lid closes: the computer is about to sleep, and the mounted vault locks first, saving
// what was written to the drive, while the computer waits for it.
TEST_F(VaultRoadTest, TheComputerGoingToSleepLocksTheMountedVaultAfterSavingItsFiles) {
    testing::SessionBuses buses;
    ASSERT_TRUE(buses.ready()) << buses.log();
    testing::BusEnvironment environment(buses.systemAddress(), buses.sessionAddress());
    const auto fakeSaw = [&](const char* line) {
        return processEventsUntil(
            [&] { return buses.waitFor(line, 1, std::chrono::milliseconds(10)); }, 20000);
    };
    startup = std::make_unique<DesktopStartup>(desktopTestOptions());
    ASSERT_TRUE(startup->run()) << startup->errorMessage().toStdString();
    ASSERT_TRUE(reach("SetupScreen"));
    createLevelOneVault();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fakeSaw("inhibit sleep:shutdown Quillvex Locking the vault delay\n"))
        << buses.log();
    std::ofstream(mountPoint() / "minutes.txt") << "written just before the lid closed";

    ASSERT_TRUE(buses.send("sleep"));
    ASSERT_TRUE(reach("UnlockScreen")) << vaultStatus();
    EXPECT_EQ(startup->root()->vaultController().state().message,
              "The vault was locked because the computer is going to sleep.");
    EXPECT_TRUE(fakeSaw("released\n")) << buses.log();
    EXPECT_TRUE(processEventsUntil([&] { return !isMountPoint(mountPoint()); }, 20000));

    type("unlockPasswordField", kPassword);
    press("unlockVaultButton");
    ASSERT_TRUE(reach("UnlockedVaultView", 60000)) << vaultStatus();
    std::ifstream saved(mountPoint() / "minutes.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}),
              "written just before the lid closed");
    press("lockVaultButton");
    ASSERT_TRUE(reach("UnlockScreen"));
    startup.reset();
}

// A log-out or `kill` ends the real app while a file just written to the mounted drive is on
// its way: the app locks in order first, and the file is in the vault at the next unlock.
TEST_F(VaultRoadTest, SigtermLocksTheMountedVaultAfterSavingItsFilesThenQuits) {
    startup = std::make_unique<DesktopStartup>(desktopTestOptions());
    ASSERT_TRUE(startup->run()) << startup->errorMessage().toStdString();
    ASSERT_TRUE(reach("SetupScreen"));
    createLevelOneVault();
    if (HasFatalFailure()) return;
    bool quit = false;
    bool lockedWhenQuitting = false;
    auto stop = std::make_unique<StopSignals>(startup->root()->vaultController(), [&] {
        quit = true;
        lockedWhenQuitting = !isMountPoint(mountPoint()) &&
                             !startup->root()->vaultController().state().isUnlocked();
    });
    std::ofstream(mountPoint() / "report.txt") << "written just before the session ended";

    std::raise(SIGTERM);
    ASSERT_TRUE(processEventsUntil([&] { return quit; }, 60000)) << vaultStatus();
    EXPECT_TRUE(lockedWhenQuitting) << vaultStatus();
    stop.reset();

    ASSERT_TRUE(reach("UnlockScreen")) << vaultStatus();
    type("unlockPasswordField", kPassword);
    press("unlockVaultButton");
    ASSERT_TRUE(reach("UnlockedVaultView", 60000)) << vaultStatus();
    std::ifstream saved(mountPoint() / "report.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}),
              "written just before the session ended");
    press("lockVaultButton");
    ASSERT_TRUE(reach("UnlockScreen"));
    startup.reset();
}

}  // namespace
}  // namespace quillvex
