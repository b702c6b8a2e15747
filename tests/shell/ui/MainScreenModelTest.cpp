/*
 * Runs a real MainScreenModel, window tray handler, notice centre and driver dialog over recording
 * fakes. Tests push vault states, shield states and view changes into the model, then read back
 * the strings and flags a view would show. Background checks and notice timers advance only when a
 * test calls finishWork or elapse on the shared scheduler. The test that follows a real controller
 * is different: its states arrive through the Qt event loop, so it pumps events until the expected
 * one appears.
 */
#include <gtest/gtest.h>

#include "ShellFakes.h"
#include "controller/VaultController.h"
#include "profile/PreferencesStore.h"
#include "shell/ui/DriverDialogModel.h"
#include "shell/ui/MainScreenModel.h"
#include "shell/ui/NoticeCenter.h"
#include "shell/ui/WindowTrayHandler.h"
#include "shield/ShieldState.h"
#include "support/FakeMountService.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"
#include "vault/VaultService.h"

namespace quillvex {
namespace {

using Kind = VaultState::Kind;

// The service lambdas capture this and read the fields when called, so a test changes an answer by
// assigning a field, even after the model is built.
class MainScreenModelTest : public ::testing::Test {
  protected:
    MainScreenModelTest() {
        // The tray handler has to exist before the model's services are filled in, because they
        // take a raw pointer to it.
        WindowTrayHandler::Services trayServices;
        trayServices.window = &window;
        trayServices.tray = tray;
        trayServices.lockVault = [] {};
        trayServices.notices = &notices;
        trayServices.readMinimizeToTray = [this] { return storedMinimizeToTray; };
        trayServices.log = [](const std::string&) {};
        windowTray = std::make_unique<WindowTrayHandler>(std::move(trayServices));

        MainScreenModel::Services services;
        services.sendVaultEvent = [this](VaultEvent event) { sent.push_back(std::move(event)); };
        services.readProfile = [this] { return profile; };
        services.isDriverInstalled = [this] {
            // Throwing comes before driverInstalled is looked at, so a failing check gives no
            // answer at all rather than "not installed".
            if (driverCheckFails) throw std::runtime_error("reg.exe not found");
            return driverInstalled;
        };
        services.scheduler = scheduler;
        services.notices = &notices;
        services.driverDialog = &driverDialog;
        services.windowTray = windowTray.get();
        model = std::make_unique<MainScreenModel>(std::move(services));
    }

    // Members are initialized in declaration order, and notices takes this scheduler in its
    // initializer, so the scheduler must stay above it.
    std::shared_ptr<shelltest::ManualScheduler> scheduler =
        std::make_shared<shelltest::ManualScheduler>();
    shelltest::RecordingWindow window;
    std::shared_ptr<shelltest::RecordingTray> tray = std::make_shared<shelltest::RecordingTray>();
    NoticeCenter notices{scheduler};
    DriverDialogModel driverDialog{DriverDialogModel::Driver::WinFsp,
                                   QUrl("https://example.org/winfsp")};
    // Empty means no choice has been stored; the settings test expects minimizing to the tray to
    // be on in that case.
    std::optional<bool> storedMinimizeToTray;
    VaultProfileView profile{"local", "/data/vault", "Z:", ""};
    bool driverInstalled = true;
    bool driverCheckFails = false;
    std::vector<VaultEvent> sent;
    // Destruction runs in reverse order: the model goes first, then the tray handler, and only
    // afterwards the window, notices and dialog both were given pointers to.
    std::unique_ptr<WindowTrayHandler> windowTray;
    std::unique_ptr<MainScreenModel> model;
};

TEST_F(MainScreenModelTest, StartSetsUpTheWindowChecksTheDriverAndAsksForTheVaultStatus) {
    struct Case {
        const char* name;
        bool installed;
        bool checkFails;
        bool dialogOpens;
    };
    // The "check failed" case also sets installed to false. If the model took an exception for a
    // missing driver, the dialog would open and the case would fail.
    for (const Case c : {Case{"installed", true, false, false}, Case{"missing", false, false, true},
                         Case{"check failed", false, true, false}}) {
        SCOPED_TRACE(c.name);
        // All cases share one model and dialog. Without this reset, the dialog opened by "missing"
        // would still be open in "check failed" and trip the check made before finishWork.
        driverDialog.close();
        sent.clear();
        driverInstalled = c.installed;
        driverCheckFails = c.checkFails;

        model->start();
        EXPECT_TRUE(window.events.closeRequested) << "window events subscribed";
        EXPECT_TRUE(windowTray->trayReady());
        // An assertion rather than an expectation, since front() on an empty vector is undefined.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<vaultevent::CheckVaultStatus>(sent.front()));
        EXPECT_FALSE(driverDialog.isOpen()) << "the check runs in the background";
        scheduler->finishWork();
        EXPECT_EQ(driverDialog.isOpen(), c.dialogOpens);
    }
}

TEST_F(MainScreenModelTest, FollowsTheControllerFromInitializingToTheSetupAndUnlockScreens) {
    qtTestApp();
    TempDir dir;
    PreferencesStore preferences(
        dir.path() / "prefs.json",
        testSecretProtector(dir.path()));
    // Keeps the vault folder inside the temporary directory instead of the default location.
    preferences.setText(prefkeys::kVaultPath, (dir.path() / "vault").string());
    CryptoEngine crypto;
    FakeMountService mount;
    VaultService service(preferences, crypto, mount,
                         [](const FtpSettings&) -> std::unique_ptr<StorageBackend> {
                             throw std::runtime_error("no FTP");
                         });
    VaultController controller(service, preferences);
    model->follow(controller);

    // Checked before any event is sent: following a controller is enough to show the initializing
    // screen.
    EXPECT_TRUE(model->contentShowsProgress());
    EXPECT_EQ(model->contentMessage(), "Initializing Secure Environment...");
    EXPECT_FALSE(model->vaultCardVisible());

    controller.add(vaultevent::CheckVaultStatus{});
    // The controller answers asynchronously, so the test pumps events until the state arrives. The
    // later expectations mean nothing without it, hence the assertion.
    ASSERT_TRUE(processEventsUntil([&] { return model->vaultStateKind() == "NoVault"; }));
    EXPECT_EQ(model->contentScreen(), "SetupScreen");
    EXPECT_EQ(model->headerTitle(), "Welcome to Quillvex");
    EXPECT_FALSE(model->vaultCardVisible());

    // The second status check sees this flag: the same event that gave NoVault now gives Locked,
    // and the card appears.
    preferences.setBool(prefkeys::kVaultCreated, true);
    controller.add(vaultevent::CheckVaultStatus{});
    ASSERT_TRUE(processEventsUntil([&] { return model->vaultStateKind() == "Locked"; }));
    EXPECT_EQ(model->contentScreen(), "UnlockScreen");
    EXPECT_TRUE(model->vaultCardVisible());
    EXPECT_FALSE(model->vaultCardUnlocked());
    // The controller works with the service and preferences declared above, which are destroyed
    // when the test returns, so its pending work has to end first.
    controller.waitForIdle();
}

// The second argument of error is the state the vault is left in, and it picks the screen: an
// error over Locked still shows UnlockScreen. The driver text opens the dialog and raises no
// notice, while other text becomes a dismissible error notice.
TEST_F(MainScreenModelTest, VaultErrorsAreAnnouncedOncePerState) {
    model->applyVaultState(VaultState::error("WINFSP_MISSING", Kind::Locked));
    EXPECT_TRUE(driverDialog.isOpen());
    EXPECT_FALSE(notices.visible());
    EXPECT_EQ(model->contentScreen(), "UnlockScreen");

    model->applyVaultState(
        VaultState::error("Incorrect password or decryption failure.", Kind::Locked));
    EXPECT_TRUE(notices.visible());
    EXPECT_TRUE(notices.isError());
    EXPECT_TRUE(notices.dismissible());
    EXPECT_EQ(notices.text(), "Incorrect password or decryption failure.");
    // Lets the notice run out, so that the last check would catch a new notice and not see the old
    // one.
    scheduler->elapse(NoticeCenter::kDuration);
    EXPECT_FALSE(notices.visible());

    model->applyVaultState(VaultState::of(Kind::Locked));
    EXPECT_FALSE(notices.visible()) << "only errors are announced";
}

TEST_F(MainScreenModelTest, TheCardReadsTheProfileAtEachDraw) {
    model->applyVaultState(VaultState::of(Kind::Locked));
    EXPECT_EQ(model->vaultCardLocation(), "Path: /data/vault");
    // The folder stays filled in to show that the storage type, not an empty path, switches the
    // card to the FTP host. The state applied next equals the previous one, yet the card must
    // change.
    profile = {"ftp", "/data/vault", "Y:", "files.example"};
    model->applyVaultState(VaultState::of(Kind::Locked));
    EXPECT_EQ(model->vaultCardLocation(), "FTP: files.example");
    EXPECT_EQ(model->vaultCardDrive(), "Drive: Y:");
}

TEST_F(MainScreenModelTest, NavigationChangesTheContentButNotTheCard) {
    model->applyVaultState(VaultState::unlocked({}, {}, 4, 8080));
    model->setActiveView(static_cast<int>(ActiveView::recovery));
    EXPECT_EQ(model->contentScreen(), "RecoveryView");
    EXPECT_EQ(model->headerTitle(), "Master Key Recovery");
    EXPECT_TRUE(model->vaultCardUnlocked());

    model->setActiveView(static_cast<int>(ActiveView::settings));
    EXPECT_EQ(model->contentScreen(), "SettingsScreen");
    // 42 matches no view, so the request is ignored and settings stays active.
    model->setActiveView(42);
    EXPECT_EQ(model->activeView(), static_cast<int>(ActiveView::settings));
}

TEST_F(MainScreenModelTest, LeavingSettingsByItsCloseActionReloadsTheCopyAndReturnsToTheDashboard) {
    model->start();
    model->setActiveView(static_cast<int>(ActiveView::settings));
    storedMinimizeToTray = false;
    // Leaving through the sidebar keeps the old copy.
    model->setActiveView(static_cast<int>(ActiveView::dashboard));
    EXPECT_TRUE(windowTray->minimizeToTray());

    model->setActiveView(static_cast<int>(ActiveView::settings));
    // Unlike leaving by setActiveView, this reads the stored preference again, so the false stored
    // earlier takes effect only now.
    model->closeSettings();
    EXPECT_EQ(model->activeView(), static_cast<int>(ActiveView::dashboard));
    EXPECT_FALSE(windowTray->minimizeToTray());

    // Drops the calls recorded so far, leaving just those made by quitting. Their order matters:
    // the close block must be lifted before close is requested.
    window.calls.clear();
    model->quitApplication();
    EXPECT_EQ(window.calls, (std::vector<std::string>{"preventClose(off)", "close"}));
}

TEST_F(MainScreenModelTest, TheAlarmLayerFollowsTheShield) {
    ShieldState state;
    state.monitoring = true;
    state.alarmActive = true;
    model->applyShieldState(state);
    EXPECT_TRUE(model->alarmActive());
    // No watched folder has been set yet, so the layer shows a fallback text.
    EXPECT_EQ(model->alarmFolder(), "Unknown Path");

    state.watchedFolder = "/home/ann/Documents";
    model->applyShieldState(state);
    EXPECT_EQ(model->alarmFolder(), "/home/ann/Documents");

    // Monitoring stays on here, which shows that the layer depends on the alarm flag alone.
    state.alarmActive = false;
    model->applyShieldState(state);
    EXPECT_FALSE(model->alarmActive());
}

TEST_F(MainScreenModelTest, AddVaultMenuOpensTheMatchingDialog) {
    std::vector<std::pair<QString, QString>> requested;
    // Connected without a receiver object, the lambda runs directly during the emit, so the
    // results can be read right after the call.
    QObject::connect(model.get(), &MainScreenModel::vaultDialogRequested,
                     [&](const QString& dialog, const QString& title) {
                         requested.emplace_back(dialog, title);
                     });
    const QVariantList menu = model->addVaultMenu();
    ASSERT_EQ(menu.size(), 3);
    EXPECT_EQ(menu[0].toMap()["label"], "Create New Vault");
    EXPECT_EQ(menu[1].toMap()["label"], "Open Existing Vault");
    EXPECT_EQ(menu[2].toMap()["label"], "Add FTP Drive");
    model->chooseAddVaultEntry(2);
    // With three entries the valid indexes are 0 to 2, so 3 is just past the end and must emit
    // nothing; the count stays at one.
    model->chooseAddVaultEntry(3);
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].first, "FtpVaultDialog");
    EXPECT_EQ(requested[0].second, "Add FTP Drive");
}

}  // namespace
}  // namespace quillvex
