#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "biometrics/ui/GuardedSteps.h"
#include "controller/VaultEvent.h"
#include "controller/VaultState.h"
#include "shell/ui/ContentHeader.h"
#include "shell/ui/ContentRoute.h"
#include "shell/ui/VaultCard.h"
#include "ui/NavigationTypes.h"

namespace quillvex {

class DriverDialogModel;
class NoticeCenter;
class ShieldController;
struct ShieldState;
class VaultController;
class WindowTrayHandler;

/// The one screen of the main window: the active view, the sidebar's vault card, the content
/// header and content chosen by the view and the vault state, the announcements of vault
/// errors and the shield's alarm layer. The view draws these properties and calls the
/// invokables; every decision is here.
class MainScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int activeView READ activeView WRITE setActiveView NOTIFY activeViewChanged)
    Q_PROPERTY(QString vaultStateKind READ vaultStateKind NOTIFY vaultStateChanged)
    Q_PROPERTY(QVariantMap vaultState READ vaultState NOTIFY vaultStateChanged)

    Q_PROPERTY(QString contentScreen READ contentScreen NOTIFY contentChanged)
    Q_PROPERTY(bool contentShowsProgress READ contentShowsProgress NOTIFY contentChanged)
    Q_PROPERTY(QString contentMessage READ contentMessage NOTIFY contentChanged)

    Q_PROPERTY(QString headerIcon READ headerIcon NOTIFY contentChanged)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY contentChanged)
    Q_PROPERTY(QString headerSubtitle READ headerSubtitle NOTIFY contentChanged)
    Q_PROPERTY(QString headerSubtitleIcon READ headerSubtitleIcon NOTIFY contentChanged)
    Q_PROPERTY(QString headerTone READ headerTone NOTIFY contentChanged)

    Q_PROPERTY(bool vaultCardVisible READ vaultCardVisible NOTIFY vaultCardChanged)
    Q_PROPERTY(bool vaultCardUnlocked READ vaultCardUnlocked NOTIFY vaultCardChanged)
    Q_PROPERTY(QString vaultCardTitle READ vaultCardTitle NOTIFY vaultCardChanged)
    Q_PROPERTY(QString vaultCardLocation READ vaultCardLocation NOTIFY vaultCardChanged)
    Q_PROPERTY(QString vaultCardDrive READ vaultCardDrive NOTIFY vaultCardChanged)

    Q_PROPERTY(bool alarmActive READ alarmActive NOTIFY alarmChanged)
    Q_PROPERTY(QString alarmFolder READ alarmFolder NOTIFY alarmChanged)

    Q_PROPERTY(QVariantList navigationEntries READ navigationEntries CONSTANT)
    Q_PROPERTY(QVariantList addVaultMenu READ addVaultMenu CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

  public:
    struct Services {
        std::function<void(VaultEvent)> sendVaultEvent;
        /// The vault profile with its defaults, read each time the card is drawn.
        std::function<VaultProfileView()> readProfile;
        /// Whether the file-system driver is installed; blocking, run in the background.
        std::function<bool()> isDriverInstalled;
        std::shared_ptr<StepScheduler> scheduler;
        NoticeCenter* notices = nullptr;
        DriverDialogModel* driverDialog = nullptr;
        WindowTrayHandler* windowTray = nullptr;
    };

    explicit MainScreenModel(Services services, QObject* parent = nullptr);

    /// Redraws from every state the controller publishes.
    void follow(VaultController& controller);
    /// Lays the alarm over the body while the shield's alarm is active.
    void follow(ShieldController& shield);

    /// The screen was first shown: window and tray handling, the preference copy, the driver
    /// check (its dialog when missing, a failing check ignored) and `CheckVaultStatus`, started
    /// in this order and running side by side.
    Q_INVOKABLE void start();
    /// The settings screen's close action: re-read `minimize_to_tray`, back to the dashboard.
    Q_INVOKABLE void closeSettings();
    /// The settings screen's quit action.
    Q_INVOKABLE void quitApplication();
    /// An entry of the "ADD VAULT" menu was chosen (its index in `addVaultMenu`).
    Q_INVOKABLE void chooseAddVaultEntry(int index);

    void applyVaultState(const VaultState& state);
    void applyShieldState(const ShieldState& state);

    int activeView() const { return static_cast<int>(activeView_); }
    void setActiveView(int view);
    QString vaultStateKind() const;
    QVariantMap vaultState() const;

    QString contentScreen() const;
    bool contentShowsProgress() const { return route_.kind == ContentKind::Progress; }
    QString contentMessage() const { return QString::fromStdString(route_.message); }

    QString headerIcon() const { return QString::fromStdString(header_.icon); }
    QString headerTitle() const { return QString::fromStdString(header_.title); }
    QString headerSubtitle() const { return QString::fromStdString(header_.subtitle); }
    QString headerSubtitleIcon() const { return QString::fromStdString(header_.subtitleIcon); }
    QString headerTone() const;

    bool vaultCardVisible() const { return card_.visible; }
    bool vaultCardUnlocked() const { return card_.unlocked; }
    QString vaultCardTitle() const { return QString::fromStdString(card_.title); }
    QString vaultCardLocation() const { return QString::fromStdString(card_.location); }
    QString vaultCardDrive() const { return QString::fromStdString(card_.drive); }

    bool alarmActive() const { return alarmActive_; }
    QString alarmFolder() const { return alarmFolder_; }

    QVariantList navigationEntries() const;
    QVariantList addVaultMenu() const;
    QVariantMap texts() const;

  signals:
    void activeViewChanged();
    void vaultStateChanged();
    void contentChanged();
    void vaultCardChanged();
    void alarmChanged();
    /// A vault dialog is to be opened: its QML type and its title.
    void vaultDialogRequested(const QString& dialog, const QString& title);

  private:
    void redraw();
    void checkDriver();

    Services services_;
    GuardedSteps steps_;
    ActiveView activeView_ = ActiveView::dashboard;
    VaultState state_;
    ContentRoute route_;
    ContentHeader header_;
    VaultCard card_;
    bool alarmActive_ = false;
    QString alarmFolder_;
};

}  // namespace quillvex
