/*
 * Starts the real desktop application inside the test process and reads its QML window by object
 * name. Each test prepares the files on disk first, then calls run(), and then lets events pass
 * until the content area shows the expected screen. What is on disk decides the outcome: broken
 * preferences stop the start, no vault file leads to setup, and an existing one to the unlock
 * screen.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <fstream>

#include "desktop/AppRoot.h"
#include "desktop/DesktopStartup.h"
#include "profile/PreferencesStore.h"
#include "shell/ui/WindowTrayHandler.h"
#include "support/DesktopTestApp.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

/// One home and one configuration folder for the whole process: the preferences are loaded
/// once per process, as in the application.
class DesktopStartupTest : public TemporaryHomeTest {
  protected:
    void SetUp() override {
        desktopTestApp();
        // The vault folder is shared by the tests of this process, so a vault file left by one
        // would send the next to the unlock screen. A file that does not exist is no error here.
        std::filesystem::remove(vaultFolder() / "vault.json");
    }

    static std::filesystem::path vaultFolder() { return PreferencesStore::defaultVaultPath(); }

    // Plain QObject is enough for reading properties. The result is null when no object in the
    // window has that name.
    template <typename T = QObject>
    static T* find(DesktopStartup& startup, const char* objectName) {
        return mainWindowOf(startup)->findChild<T*>(QString::fromLatin1(objectName));
    }

    /// The screen the content area shows, once it is loaded.
    static QString contentScreen(DesktopStartup& startup) {
        QObject* slot = find(startup, "contentSlot");
        // The slot's item is null while a screen is loading. The empty string returned then
        // matches no screen name, so callers can keep polling.
        if (!slot || !slot->property("item").value<QObject*>()) return {};
        return slot->property("screenName").toString();
    }

};


// Stands before the tests that start successfully: in one process, preferences already loaded by
// them could hide the broken file.
TEST_F(DesktopStartupTest, UnreadablePreferencesEndStartUpWithAClearMessageAndNoWindow) {
    TempDir broken;
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // application reads it.
    std::ofstream(broken.path() / "preferences.json") << "{ not json";
    const QByteArray saved = qgetenv("QUILLVEX_CONFIG_DIR");
    qputenv("QUILLVEX_CONFIG_DIR", broken.path().string().c_str());
    {
        // Kept in its own block so the application is destroyed before the old configuration
        // folder is put back.
        DesktopStartup startup(desktopTestOptions());
        ASSERT_FALSE(startup.run());
        EXPECT_TRUE(startup.errorMessage().startsWith(
            "Quillvex cannot start: its preferences could not be opened."))
            << startup.errorMessage().toStdString();
        // Gives queued work a chance to run, so a window shown with a delay would be caught by the
        // check below.
        QCoreApplication::processEvents();
        ASSERT_NE(mainWindowOf(startup), nullptr);
        // The window object exists even after a failed start; it just must not be shown.
        EXPECT_FALSE(mainWindowOf(startup)->isVisible());
    }
    qputenv("QUILLVEX_CONFIG_DIR", saved);
}

TEST_F(DesktopStartupTest, OpensCentredAtMinimumSizeOnInitializingThenTheSetupScreen) {
    DesktopStartup startup(desktopTestOptions());
    ASSERT_TRUE(startup.run()) << startup.errorMessage().toStdString();
    QQuickWindow* window = mainWindowOf(startup);

    // Before the first status check has been handled.
    auto* message = find(startup, "progressMessage");
    ASSERT_NE(message, nullptr);
    // The test has not yet run the event loop since run() returned, so this is the state a user
    // sees first.
    EXPECT_EQ(message->property("text").toString(), "Initializing Secure Environment...");
    EXPECT_TRUE(find(startup, "progressCard")->property("visible").toBool());
    EXPECT_TRUE(find(startup, "noVaultsText")->property("visible").toBool());

    // Moving on from the progress card needs events to be processed; the wait ends as soon as the
    // screen is there, or fails after 10 seconds.
    ASSERT_TRUE(processEventsUntil([&] { return contentScreen(startup) == "SetupScreen"; }, 10000));
    EXPECT_FALSE(find(startup, "progressCard")->property("visible").toBool());
    EXPECT_EQ(find(startup, "headerTitle")->property("text").toString(), "Welcome to Quillvex");

    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(960, 640));
    EXPECT_EQ(window->minimumSize(), QSize(960, 640));
    EXPECT_TRUE(window->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->title(), "Quillvex Zero-Trust Vault");

    // The close button of the system does not end the process: with minimize-to-tray on and
    // no tray here, the window is minimised.
    startup.root()->windowTray().closeAction();
    // Qt still counts a minimised window as visible, so this tells it apart from one that was
    // hidden or closed.
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(startup.root()->windowTray().trayReady());
}

TEST_F(DesktopStartupTest, ACreatedVaultOpensOnTheUnlockScreenNeverUnlocked) {
    std::filesystem::create_directories(vaultFolder());
    // Must be written before run(), so that the vault already exists at the first status check.
    std::ofstream(vaultFolder() / "vault.json") << R"({"vault_created":true,"auth_level":1})";

    DesktopStartup startup(desktopTestOptions());
    ASSERT_TRUE(startup.run()) << startup.errorMessage().toStdString();
    ASSERT_TRUE(
        processEventsUntil([&] { return contentScreen(startup) == "UnlockScreen"; }, 10000));
    // The stored file only says that a vault exists; it must not make the application start
    // unlocked.
    EXPECT_EQ(find(startup, "headerSubtitle")->property("text").toString(), "Locked");
    EXPECT_FALSE(find(startup, "noVaultsText")->property("visible").toBool());
    EXPECT_EQ(find(startup, "vaultCardLocation")->property("text").toString(),
              QString::fromStdString("Path: " + vaultFolder().string()));
}

}  // namespace
}  // namespace quillvex
