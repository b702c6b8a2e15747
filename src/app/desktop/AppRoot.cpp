/*
 * Builds and owns the screen models and the two controllers, and joins them with callbacks through
 * which the models reach the vault, the preferences and the driver check. The controllers are
 * created on first use, which the constructor brings about when the main screen starts to follow
 * them. Some models receive raw pointers to others, so those are built first, and the destructor
 * takes the users down before what they use.
 */
#include "app/desktop/AppRoot.h"

#include <QQmlEngine>

#include "app/desktop/AppServices.h"
#include "biometrics/LogSink.h"
#include "biometrics/ui/QtStepScheduler.h"
#include "platform/RunAtStartup.h"
#include "shell/ui/DriverDialogModel.h"
#include "shell/ui/MainScreenModel.h"
#include "shell/ui/NoticeCenter.h"
#include "shell/ui/RunAtStartupSwitch.h"
#include "shell/ui/ScreenCatalog.h"
#include "shell/ui/ShellTexts.h"
#include "shell/ui/WindowTrayHandler.h"

namespace quillvex {

AppRoot::AppRoot(Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), scheduler_(std::make_shared<QtStepScheduler>()) {
    // Made before the tray handler and the main screen, which both receive a raw pointer to it.
    notices_ = std::make_unique<NoticeCenter>(scheduler_);
    driverDialog_ = std::make_unique<DriverDialogModel>(DriverDialogModel::platformDriver(),
                                                        parts_.driverDownloadAddress);

    WindowTrayHandler::Services tray;
    tray.window = parts_.window;
    tray.tray = parts_.tray;
    tray.iconFile = parts_.assetsFolder / "app_icon.ico";
    tray.lockVault = [this] { vaultController().add(vaultevent::LockVault{}); };
    tray.notices = notices_.get();
    // getBool leaves an unset key as an empty optional, where minimizeToTray() would already have
    // put its default in.
    tray.readMinimizeToTray = [this] {
        return parts_.services->preferences().getBool(prefkeys::kMinimizeToTray);
    };
    tray.log = standardOutputLog();
    windowTray_ = std::make_unique<WindowTrayHandler>(std::move(tray));

    MainScreenModel::Services screen;
    screen.sendVaultEvent = [this](VaultEvent event) { vaultController().add(std::move(event)); };
    screen.readProfile = [this] { return VaultProfileView::read(parts_.services->preferences()); };
    screen.isDriverInstalled = [this] { return parts_.services->mounter().isWinFspInstalled(); };
    screen.scheduler = scheduler_;
    screen.notices = notices_.get();
    screen.driverDialog = driverDialog_.get();
    screen.windowTray = windowTray_.get();
    mainScreen_ = std::make_unique<MainScreenModel>(std::move(screen));
    mainScreen_->follow(vaultController());
    mainScreen_->follow(shieldController());

    screens_ = std::make_unique<ScreenCatalog>(QStringLiteral(":/qt/qml/Quillvex"));
}

AppRoot::~AppRoot() {
    // Users go before what they use: the main screen was given a pointer to the tray handler, and
    // the shield controller's callback holds a reference to the vault controller. The last wait
    // lets running handlers finish and delivers their states before the other members are
    // destroyed.
    mainScreen_.reset();
    windowTray_.reset();
    shieldController_.reset();
    if (vaultController_) vaultController_->waitForIdle();
}

VaultController& AppRoot::vaultController() {
    if (!vaultController_) {
        vaultController_ = std::make_unique<VaultController>(parts_.services->vaultService(),
                                                             parts_.services->preferences());
    }
    return *vaultController_;
}

ShieldController& AppRoot::shieldController() {
    if (!shieldController_) {
        // Fetched first so that the vault controller exists; the callback below keeps a reference
        // to it beyond this call. Sensitivity is read afresh on each call of its callback.
        VaultController& vault = vaultController();
        PreferencesStore& preferences = parts_.services->preferences();
        shieldController_ = std::make_unique<ShieldController>(
            parts_.services->shieldRunner(), parts_.services->monitor(),
            [&vault] { vault.add(vaultevent::LockVault{}); },
            [&preferences] { return preferences.monitorSensitivity(); });
    }
    return *shieldController_;
}

QObject* AppRoot::createRunAtStartupSwitch(QObject* owner) {
    auto* toggle = new RunAtStartupSwitch(parts_.runAtStartup, scheduler_, *notices_, owner);
    // The screen that asked owns it; the script engine must not collect it under the screen.
    QQmlEngine::setObjectOwnership(toggle, QQmlEngine::CppOwnership);
    return toggle;
}

QString AppRoot::applicationTitle() const {
    return QString::fromUtf8(shelltexts::kApplicationTitle);
}

QObject* AppRoot::mainScreenObject() {
    return mainScreen_.get();
}
QObject* AppRoot::windowTrayObject() {
    return windowTray_.get();
}
QObject* AppRoot::noticesObject() {
    return notices_.get();
}
QObject* AppRoot::driverDialogObject() {
    return driverDialog_.get();
}
QObject* AppRoot::screensObject() {
    return screens_.get();
}

}  // namespace quillvex
