/*
 * Builds the objects that live as long as the application window and wires them together, then
 * makes view models for the QML screens on request. Control runs from a screen's callback to an
 * event on the one VaultController or ShieldController, and back through `follow`, by which a
 * model is attached to a controller. An alarm crosses from the shield to the vault as a lock
 * event. Helpers needed by only some screens are made on first use and then shared. The callbacks
 * capture `this` or references to the services, so `parts.services` must be set and outlive this
 * object, and no model may use its callbacks after this object is gone.
 */
#include "desktop/AppRoot.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlEngine>

#include "biometrics/FingerprintFactor.h"
#include "biometrics/LogSink.h"
#include "biometrics/ui/FaceFactorDialogModel.h"
#include "biometrics/ui/FingerprintTileModel.h"
#include "biometrics/ui/QtStepScheduler.h"
#include "biometrics/ui/VoiceFactorDialogModel.h"
#include "controller/SystemSessionWatcher.h"
#include "controller/WalkAwayLock.h"
#include "desktop/AppServices.h"
#include "desktop/DesktopHardwareScanner.h"
#include "desktop/ServingRecordKeeper.h"
#include "platform/RunAtStartup.h"
#include "profile/ServingRecord.h"
#include "recovery/QuestionsRecovery.h"
#include "recovery/RecoveryCodeMailer.h"
#include "recovery/ui/QuestionsRecoveryWiring.h"
#include "recovery/ui/RecoveryScreenModel.h"
#include "settings/ui/AboutSectionModel.h"
#include "settings/ui/HardwareScanModel.h"
#include "settings/ui/PasswordCardModel.h"
#include "settings/ui/RecoveryCardModel.h"
#include "settings/ui/SettingsScreenModel.h"
#include "shell/ui/DriverDialogModel.h"
#include "shell/ui/MainScreenModel.h"
#include "shell/ui/NoticeCenter.h"
#include "shell/ui/RunAtStartupSwitch.h"
#include "shell/ui/ScreenCatalog.h"
#include "shell/ui/ShellTexts.h"
#include "shell/ui/WindowTrayHandler.h"
#include "shield/ui/AlarmOverlayModel.h"
#include "shield/ui/ShieldPanelModel.h"
#include "vault/ui/CreateVaultDialogModel.h"
#include "vault/ui/FtpVaultDialogModel.h"
#include "vault/ui/OpenVaultDialogModel.h"
#include "vault/ui/RecoveryPhrasesDialogModel.h"
#include "vault/ui/SetupScreenModel.h"
#include "vault/ui/UnlockScreenModel.h"
#include "vault/ui/UnlockedVaultModel.h"
#include "vault/ui/VaultDialogWiring.h"
#ifdef _WIN32
#include "platform/windows/WindowsExplorer.h"
#else
#include "platform/linux/FuseDriveMounter.h"
#endif

namespace quillvex {

namespace {
// Declared ahead of its definition further down because the constructor already uses it; both
// unnamed namespaces are the same one within a source file.
std::optional<std::filesystem::path> driveFolderFor(const std::string& letter);
}  // namespace

// `parts` is moved from in the initialiser list, so the body reads `parts_` only. The order of the
// body matters: the tray handler and the main screen receive raw pointers to objects made before
// them, and a pointer taken earlier would be null.
AppRoot::AppRoot(Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), scheduler_(std::make_shared<QtStepScheduler>()) {
    notices_ = std::make_unique<NoticeCenter>(scheduler_);
    driverDialog_ = std::make_unique<DriverDialogModel>(DriverDialogModel::platformDriver(),
                                                        parts_.driverDownloadAddress);

    WindowTrayHandler::Services tray;
    tray.window = parts_.window;
    tray.tray = parts_.tray;
    tray.iconFile = parts_.assetsFolder / "app_icon.ico";
    // The controller is looked up when the callback runs, not here, so the tray handler can be
    // built before the vault controller exists.
    tray.lockVault = [this] { vaultController().add(vaultevent::LockVault{}); };
    tray.notices = notices_.get();
    // Asks the preferences at each call, so a changed setting counts without rebuilding the tray
    // handler.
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
    // At the latest here both controllers come into being, the vault's first. "Made on first use"
    // therefore means during construction, and later callers find them ready.
    mainScreen_->follow(vaultController());
    mainScreen_->follow(shieldController());

    sessionWatcher_ = makeSystemSessionWatcher();
    // The lock is handed the object that `sessionWatcher_` owns, so the watcher has to be made
    // first. It is also declared before the lock, which makes member destruction run the other way
    // round.
    walkAwayLock_ = std::make_unique<WalkAwayLock>(
        vaultController(), parts_.services->preferences(), *sessionWatcher_);

    screens_ = std::make_unique<ScreenCatalog>(QStringLiteral(":/qt/qml/Quillvex"));

    // The keeper gets the folder that holds the preferences file, the same folder in which
    // createUnlockScreenModel() looks for a serving record; change both together. The drive letter
    // is read at each call of the callback, so it follows the current setting.
    PreferencesStore& preferences = parts_.services->preferences();
    servingRecord_ = std::make_unique<ServingRecordKeeper>(
        vaultController(), parts_.services->vaultService(), preferences.file().parent_path(),
        [&preferences] { return driveFolderFor(preferences.driveLetter()); });
}

// Takes users down before what they use: the lock was given the vault controller, the main screen
// has a pointer to the tray handler and follows both controllers, and the shield controller's
// alarm callback refers to the vault controller. The wait comes last, while the remaining members
// still exist for work in progress. Nothing that runs after the shield's reset may call
// shieldController(), which would build a new one.
AppRoot::~AppRoot() {
    walkAwayLock_.reset();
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

// The vault controller is fetched first, so it exists before the alarm callback takes a reference
// to it. That reference holds because the shield controller is destroyed earlier, both in the
// destructor and by the order of the members. The sensitivity is read from the preferences at each
// call.
ShieldController& AppRoot::shieldController() {
    if (!shieldController_) {
        VaultController& vault = vaultController();
        PreferencesStore& preferences = parts_.services->preferences();
        shieldController_ = std::make_unique<ShieldController>(
            parts_.services->shieldRunner(), parts_.services->monitor(),
            [&vault] {
                // Unlike the lock sent from the tray, which leaves both fields at their defaults,
                // the alarm's lock sets `immediate` and gives a reason.
                vault.add(vaultevent::LockVault{.immediate = true,
                                                .reason = VaultController::kAlarmLockMessage});
            },
            [&preferences] { return preferences.monitorSensitivity(); });
    }
    return *shieldController_;
}

// Makes a new switch at each call; the switches share one `runAtStartup` object and one scheduler.
// The settings model gets a switch of its own in createSettingsScreenModel().
QObject* AppRoot::createRunAtStartupSwitch(QObject* owner) {
    auto* toggle = new RunAtStartupSwitch(parts_.runAtStartup, scheduler_, *notices_, owner);
    // The screen that asked owns it; the script engine must not collect it under the screen.
    QQmlEngine::setObjectOwnership(toggle, QQmlEngine::CppOwnership);
    return toggle;
}

namespace {

// The screen that asked owns its model; the script engine must not collect it under the screen.
template <typename Model>
QObject* ownedBy(Model* model) {
    // From here on the script engine never deletes the model, so that is left to the `owner` given
    // to its constructor. With a null owner nothing would delete it.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// Where the mounted drive of `letter` shows: the drive itself on Windows, the mount point of
// the FUSE mounter elsewhere.
std::optional<std::filesystem::path> driveFolderFor(const std::string& letter) {
    // A letter that does not parse ends as an empty result instead of an exception, so callers
    // need to handle only "no folder".
    try {
        const DriveLetter drive = DriveLetter::parse(letter);
#ifdef _WIN32
        // On Windows a bare `Z:` means the current folder of that drive, while `Z:\` is its root;
        // hence the added backslash.
        return std::filesystem::path(drive.text() + "\\");
#else
        // The root comes from the mounter's default options, so a mounter set up with another
        // mount root would not match this path.
        return FuseDriveMounter::defaultOptions().mountRoot / drive.bare();
#endif
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// "EXPLORE": Explorer on the drive letter on Windows; elsewhere the desktop's own handler of
// folders (xdg-open) on the mount point.
void openDriveFolder(const std::string& letter, const QUrl& folder) {
#ifdef _WIN32
    (void)folder;
    // Both parameters exist on every platform so that one function fits the `openDrive` callback;
    // this branch needs only the letter. A letter that does not parse and a failure to start
    // Explorer are both logged and go no further, so the caller is not told.
    try {
        WindowsExplorer(makeProcessRunner()).open(DriveLetter::parse(letter));
    } catch (const std::exception& e) {
        qWarning("Could not open the drive in Explorer: %s", e.what());
    }
#else
    (void)letter;
    if (!QDesktopServices::openUrl(folder))
        qWarning("No application opened the drive folder %s", qUtf8Printable(folder.toLocalFile()));
#endif
}

}  // namespace

// The drive callbacks are plain functions without captured state; the others go through `this` and
// find the controller or service at the time of the call.
QObject* AppRoot::createUnlockedVaultModel(QObject* owner) {
    UnlockedVaultModel::Services services;
    services.sendVaultEvent = [this](VaultEvent event) { vaultController().add(std::move(event)); };
    services.readProfile = [this] { return VaultProfileView::read(parts_.services->preferences()); };
    services.driveFolder = &driveFolderFor;
    services.openDrive = &openDriveFolder;
    services.serverAddress = [this] { return parts_.services->vaultService().serverAddress(); };
    services.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    return ownedBy(new UnlockedVaultModel(std::move(services), owner));
}

QObject* AppRoot::createShieldPanelModel(QObject* owner) {
    ShieldPanelModel::Services services;
    services.startMonitoring = [this](const std::filesystem::path& folder) {
        shieldController().dispatch(shieldevents::StartMonitoring{folder});
    };
    services.stopMonitoring = [this] { shieldController().dispatch(shieldevents::StopMonitoring{}); };
    auto* model = new ShieldPanelModel(std::move(services), owner);
    // Attaches the panel to the same shield controller that its start and stop callbacks dispatch
    // to.
    model->follow(shieldController());
    return ownedBy(model);
}

QObject* AppRoot::createAlarmOverlayModel(QObject* owner) {
    AlarmOverlayModel::Services services;
    services.sendVaultEvent = [this](VaultEvent event) { vaultController().add(std::move(event)); };
    services.resetAlarm = [this] { shieldController().dispatch(shieldevents::ResetAlarm{}); };
    services.showSuccess = [this](const QString& text) { notices_->showSuccess(text); };
    auto* model = new AlarmOverlayModel(std::move(services), owner);
    // The overlay follows the vault controller, not the shield's: an alarm arrives there as a lock
    // event with its reason (see shieldController()). The shield controller is needed here only
    // for the reset.
    model->follow(vaultController());
    return ownedBy(model);
}

void AppRoot::copyText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

QObject* AppRoot::createSetupScreenModel(QObject* owner) {
    // The fingerprint sensor is looked for once per model, at this point, so a later change shows
    // only in the next model made.
    auto* model =
        new SetupScreenModel([this](VaultEvent event) { vaultController().add(std::move(event)); },
                             hasFingerprintSensor(), owner);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

QObject* AppRoot::createUnlockScreenModel(QObject* owner) {
    UnlockScreenModel::Services services;
    services.sendVaultEvent = [this](VaultEvent event) { vaultController().add(std::move(event)); };
    services.preferences = PreferencesStore::instance();
    services.scheduler = scheduler_;
    services.makeFingerprintTile = [](QObject* parent) {
        return FingerprintTileModel::createForApplication(parent);
    };
    services.makeFaceDialog = [](DialogMode mode, QObject* parent) {
        return FaceFactorDialogModel::createForApplication(mode, parent);
    };
    services.makeVoiceDialog = [](DialogMode mode, QObject* parent) {
        return VoiceFactorDialogModel::createForApplication(mode, parent);
    };
    services.showNotice = [this](const QString& text, bool error) {
        notices_->show(text, error ? NoticeCenter::Tone::Error : NoticeCenter::Tone::Success);
    };
    VaultService& vault = parts_.services->vaultService();
    // Passes on only whether the password yields a master key; the key itself is dropped when the
    // expression ends.
    services.passwordOpensVault = [&vault](std::string_view password) {
        return vault.masterKeyForPassword(password).has_value();
    };
    // The folder is copied once, when the model is made, while the record is read anew at each
    // call, so a program that starts or stops serving later is noticed.
    services.servedElsewhere =
        [folder =
             parts_.services->preferences().file().parent_path()]() -> std::optional<std::string> {
        const auto served = ServingRecord::current(folder);
        // A record with this process's own id is not "elsewhere", so it counts like no record at
        // all.
        if (!served || served->pid == QCoreApplication::applicationPid()) return std::nullopt;
        // For example, program `server` with process id 4321 gives "server (process 4321)".
        return served->program + " (process " + std::to_string(served->pid) + ")";
    };
    services.describeReset = [&vault] { return vault.resetDescription(); };
    auto* model = new UnlockScreenModel(std::move(services), owner);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// One object serves both the settings card and the recovery screens. `vaultJson()` is called once,
// on first use, but the master key is passed as a callback, so it is asked for when needed and not
// captured here.
QuestionsRecovery& AppRoot::questionsRecovery() {
    if (!questionsRecovery_) {
        VaultService& service = parts_.services->vaultService();
        questionsRecovery_ =
            std::make_unique<QuestionsRecovery>(service.vaultJson(), parts_.services->crypto(),
                                                [&service] { return service.masterKey(); });
    }
    return *questionsRecovery_;
}

QObject* AppRoot::createSettingsScreenModel(QObject* owner) {
    // The scanner is kept for later settings screens. The scan callback below holds a share of its
    // own, so the scanner lasts as long as that callback does, whatever happens to this member.
    if (!hardwareScanner_) hardwareScanner_ = makeDesktopHardwareScanner();
    VaultService& service = parts_.services->vaultService();
    QuestionsRecovery& recovery = questionsRecovery();

    SettingsScreenModel::Services services;
    services.preferences = &parts_.services->preferences();
    services.setLocalVaultLocation = [&service](const std::string& folder,
                                                const std::string& letter) {
        // The text is UTF-8 whatever the platform's narrow encoding is.
        service.setLocalVaultLocation(
            std::filesystem::path(std::u8string(folder.begin(), folder.end())), letter);
    };
    services.checkVaultStatus = [this] { vaultController().add(vaultevent::CheckVaultStatus{}); };
    services.scheduler = scheduler_;
    services.notices = notices_.get();

    SettingsScreenModel::Parts parts;
    // `parts` holds the pieces of this one screen, while `parts_` holds what the application
    // passed to the constructor. The pieces are created without an owner and handed over to the
    // settings model.
    parts.runAtStartup = new RunAtStartupSwitch(parts_.runAtStartup, scheduler_, *notices_);
    parts.hardware =
        new HardwareScanModel([scanner = hardwareScanner_] { return scanner->scan(); }, scheduler_);
    // The last argument is true only when a mail API key is configured. It is worked out each time
    // a settings model is made, whereas the mailer in createRecoveryScreenModel() reads its
    // settings once. The status callback refers to the shared `questionsRecovery_` object.
    parts.recovery = new RecoveryCardModel(
        [&recovery] { return recovery.questionsRecoveryStatus(); },
        new QuestionsRecoveryDialogModel(questionsRecoveryDialogServices(recovery)), *notices_,
        !RecoveryEmailSettings::fromEnvironment().recoveryEmailApiKey.empty());
    parts.password = new PasswordCardModel(
        [&service](std::string_view current, std::string_view next) {
            return service.changePassword(current, next);
        },
        *notices_);
    parts.about = new AboutSectionModel(
        QUrl(QStringLiteral(QUILLVEX_PRODUCT_PAGE_URL)),
        [](const QUrl& address) { return QDesktopServices::openUrl(address); }, scheduler_);
    auto* model = new SettingsScreenModel(std::move(services), parts, owner);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

QObject* AppRoot::createRecoveryScreenModel(QObject* owner, bool page) {
    // The mail settings are read from the environment on the first call and kept for the life of
    // this object.
    if (!recoveryMailer_) {
        recoveryMailer_ =
            std::make_unique<RecoveryCodeMailer>(RecoveryEmailSettings::fromEnvironment());
    }
    RecoveryScreenModel::Services services;
    services.sendVaultEvent = [this](VaultEvent event) { vaultController().add(std::move(event)); };
    // Qt returns an empty string both for an empty clipboard and for one without text, such as an
    // image; either is reported as no value.
    services.readClipboard = []() -> std::optional<QString> {
        const QString text = QGuiApplication::clipboard()->text();
        if (text.isEmpty()) return std::nullopt;
        return text;
    };
    services.showSuccessNotice = [this](const QString& text) { notices_->showSuccess(text); };
    services.questions = questionsRecoveryProcedureServices(
        parts_.services->vaultService(), questionsRecovery(), *recoveryMailer_, vaultController(),
        parts_.services->crypto());
    auto* model = new RecoveryScreenModel(
        page ? RecoveryScreenModel::Variant::Page : RecoveryScreenModel::Variant::View,
        std::move(services), owner);
    model->follow(vaultController());
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

VaultDialogActions& AppRoot::vaultDialogActions() {
    if (!vaultDialogActions_) {
        // Starts from the callbacks that need only the vault service and adds the three that need
        // the controller, the notices and the phrases dialog. The finished object is shared by the
        // three vault dialogs.
        VaultDialogActions::Services services =
            vaultDialogServices(parts_.services->vaultService());
        services.sendVaultEvent = [this](VaultEvent event) {
            vaultController().add(std::move(event));
        };
        services.showNotice = [this](const QString& text, bool isError) {
            notices_->show(text, isError ? NoticeCenter::Tone::Error : NoticeCenter::Tone::Success);
        };
        services.showRecoveryPhrases = [this](const std::vector<SecretString>& phrases) {
            // Called for its side effect: it creates `recoveryPhrases_` if QML has not read that
            // property yet. Without it the next line could go through a null pointer.
            recoveryPhrasesObject();
            recoveryPhrases_->show(phrases);
        };
        vaultDialogActions_ = std::make_unique<VaultDialogActions>(std::move(services));
    }
    return *vaultDialogActions_;
}

// The dialog name is compared exactly, case included, so "createVaultDialog" matches nothing and
// gives null. A new dialog needs its own branch here.
QObject* AppRoot::createVaultDialogModel(const QString& dialog, QObject* owner) {
    QObject* model = nullptr;
    if (dialog == QLatin1String("CreateVaultDialog")) {
        model = new CreateVaultDialogModel(vaultDialogActions(), owner);
    } else if (dialog == QLatin1String("OpenVaultDialog")) {
        model = new OpenVaultDialogModel(vaultDialogActions(), owner);
    } else if (dialog == QLatin1String("FtpVaultDialog")) {
        model = new FtpVaultDialogModel(vaultDialogActions(), owner);
    } else {
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// Created by whichever comes first, QML reading the property or a dialog showing phrases. The
// property is CONSTANT, so the object must not be replaced once it has been handed out.
QObject* AppRoot::recoveryPhrasesObject() {
    if (!recoveryPhrases_) {
        recoveryPhrases_ = std::make_unique<RecoveryPhrasesDialogModel>();
        recoveryPhrases_->follow(vaultController());
    }
    return recoveryPhrases_.get();
}

QString AppRoot::applicationTitle() const {
    return QString::fromUtf8(shelltexts::kApplicationTitle);
}

// This getter and those after it serve CONSTANT properties, so QML may keep the first value: the
// objects made in the constructor must not be swapped later. Objects read through a property stay
// owned by C++, so they need no setObjectOwnership call, unlike those returned by the invokable
// factories.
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
