#pragma once

#include <QObject>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "controller/VaultController.h"
#include "shield/ShieldController.h"

namespace quillvex {

class AppServices;
class ServingRecordKeeper;
class DriverDialogModel;
class HardwareScanner;
class MainScreenModel;
class NoticeCenter;
class QuestionsRecovery;
class RecoveryCodeMailer;
class RecoveryPhrasesDialogModel;
class RunAtStartup;
class ScreenCatalog;
class SessionWatcher;
class StepScheduler;
class TrayIcon;
class VaultDialogActions;
class WalkAwayLock;
class WindowManager;
class WindowTrayHandler;

/// What every screen can look up: the vault and shield controllers (each made on first use)
/// and the main screen's models. QML reaches it as the singleton `AppRoot`.
///
/// A new screen that needs more (a service, the preferences) gets a factory here that builds
/// its view model with the application's objects; the view model itself stays Qt Core and is
/// tested on its own.
class AppRoot : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* mainScreen READ mainScreenObject CONSTANT)
    Q_PROPERTY(QObject* windowTray READ windowTrayObject CONSTANT)
    Q_PROPERTY(QObject* notices READ noticesObject CONSTANT)
    Q_PROPERTY(QObject* driverDialog READ driverDialogObject CONSTANT)
    Q_PROPERTY(QObject* screens READ screensObject CONSTANT)
    Q_PROPERTY(QObject* shieldController READ shieldControllerObject CONSTANT)
    Q_PROPERTY(QString applicationTitle READ applicationTitle CONSTANT)
    Q_PROPERTY(QObject* recoveryPhrases READ recoveryPhrasesObject CONSTANT)

  public:
    struct Parts {
        AppServices* services = nullptr;
        WindowManager* window = nullptr;
        std::shared_ptr<TrayIcon> tray;
        std::shared_ptr<RunAtStartup> runAtStartup;
        std::filesystem::path assetsFolder;
        QUrl driverDownloadAddress;
    };

    explicit AppRoot(Parts parts, QObject* parent = nullptr);
    ~AppRoot() override;

    VaultController& vaultController();
    ShieldController& shieldController();
    MainScreenModel& mainScreen() { return *mainScreen_; }
    WindowTrayHandler& windowTray() { return *windowTray_; }

    /// The settings screen's "run at start-up" switch, owned by `owner` (the screen).
    Q_INVOKABLE QObject* createRunAtStartupSwitch(QObject* owner);
    /// The model of a recovery screen, owned by `owner`: "Security Recovery" in the main
    /// window, or the full recovery page when `page` is set.
    Q_INVOKABLE QObject* createRecoveryScreenModel(QObject* owner, bool page);
    /// The model of a vault dialog of the "ADD VAULT" menu ("CreateVaultDialog",
    /// "OpenVaultDialog" or "FtpVaultDialog"), owned by `owner` (the dialog).
    Q_INVOKABLE QObject* createVaultDialogModel(const QString& dialog, QObject* owner);
    /// The settings screen's model with its switches, hardware scan, recovery card and about
    /// section, owned by `owner` (the screen).
    Q_INVOKABLE QObject* createSettingsScreenModel(QObject* owner);
    /// The models of the vault setup screen and of the unlock screen, owned by `owner`.
    Q_INVOKABLE QObject* createSetupScreenModel(QObject* owner);
    Q_INVOKABLE QObject* createUnlockScreenModel(QObject* owner);
    /// The models of the unlocked vault view, its shield panel and the alarm screen, each
    /// owned by `owner` (the view).
    Q_INVOKABLE QObject* createUnlockedVaultModel(QObject* owner);
    Q_INVOKABLE QObject* createShieldPanelModel(QObject* owner);
    Q_INVOKABLE QObject* createAlarmOverlayModel(QObject* owner);
    /// Puts `text` on the system clipboard.
    Q_INVOKABLE void copyText(const QString& text);

    QString applicationTitle() const;

  private:
    QObject* mainScreenObject();
    QObject* windowTrayObject();
    QObject* noticesObject();
    QObject* driverDialogObject();
    QObject* screensObject();
    QObject* shieldControllerObject() { return &shieldController(); }
    QObject* recoveryPhrasesObject();
    VaultDialogActions& vaultDialogActions();
    QuestionsRecovery& questionsRecovery();

    Parts parts_;
    std::shared_ptr<StepScheduler> scheduler_;
    std::unique_ptr<VaultController> vaultController_;
    std::unique_ptr<ShieldController> shieldController_;
    std::unique_ptr<NoticeCenter> notices_;
    std::unique_ptr<DriverDialogModel> driverDialog_;
    std::unique_ptr<WindowTrayHandler> windowTray_;
    std::unique_ptr<MainScreenModel> mainScreen_;
    std::unique_ptr<ScreenCatalog> screens_;
    std::unique_ptr<ServingRecordKeeper> servingRecord_;
    std::unique_ptr<RecoveryCodeMailer> recoveryMailer_;
    std::unique_ptr<RecoveryPhrasesDialogModel> recoveryPhrases_;
    std::unique_ptr<VaultDialogActions> vaultDialogActions_;
    std::shared_ptr<HardwareScanner> hardwareScanner_;
    std::unique_ptr<QuestionsRecovery> questionsRecovery_;
    std::unique_ptr<SessionWatcher> sessionWatcher_;
    std::unique_ptr<WalkAwayLock> walkAwayLock_;
};

}  // namespace quillvex
