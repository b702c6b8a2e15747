#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "biometrics/ui/GuardedSteps.h"

namespace quillvex {

class AboutSectionModel;
class HardwareScanModel;
class NoticeCenter;
class PreferencesStore;
class PasswordCardModel;
class RecoveryCardModel;
class RunAtStartupSwitch;

/// The settings screen: its six sections, the values it edits (vault folder, drive letter,
/// auto-lock time, shield sensitivity) read when it opens and written only by "SAVE
/// SETTINGS", the switches that act at once (minimize to tray, the three walk-away locks),
/// and the parts of the hardware scan, the recovery card and the about section. Made when the
/// screen opens and destroyed when it closes; values not saved by then are discarded and late
/// answers change nothing.
class SettingsScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QStringList sections READ sections CONSTANT)
    Q_PROPERTY(int selectedSection READ selectedSection WRITE selectSection NOTIFY sectionChanged)

    Q_PROPERTY(QString vaultFolder READ vaultFolder WRITE setVaultFolder NOTIFY valuesChanged)
    Q_PROPERTY(QStringList driveLetters READ driveLetters CONSTANT)
    Q_PROPERTY(QString driveLetter READ driveLetter NOTIFY valuesChanged)
    Q_PROPERTY(
        int driveLetterIndex READ driveLetterIndex WRITE chooseDriveLetter NOTIFY valuesChanged)
    Q_PROPERTY(QStringList autoLockLabels READ autoLockLabels CONSTANT)
    Q_PROPERTY(int autoLockIndex READ autoLockIndex WRITE chooseAutoLock NOTIFY valuesChanged)
    Q_PROPERTY(double sensitivity READ sensitivity WRITE setSensitivity NOTIFY valuesChanged)
    Q_PROPERTY(QString sensitivityText READ sensitivityText NOTIFY valuesChanged)
    Q_PROPERTY(double sensitivityMin READ sensitivityMin CONSTANT)
    Q_PROPERTY(double sensitivityMax READ sensitivityMax CONSTANT)
    Q_PROPERTY(bool minimizeToTray READ minimizeToTray NOTIFY minimizeToTrayChanged)
    Q_PROPERTY(bool lockOnScreenLock READ lockOnScreenLock NOTIFY lockSwitchesChanged)
    Q_PROPERTY(bool lockOnSleep READ lockOnSleep NOTIFY lockSwitchesChanged)
    Q_PROPERTY(bool lockOnSessionEnd READ lockOnSessionEnd NOTIFY lockSwitchesChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

    Q_PROPERTY(QObject* runAtStartup READ runAtStartupObject CONSTANT)
    Q_PROPERTY(QObject* hardware READ hardwareObject CONSTANT)
    Q_PROPERTY(QObject* recovery READ recoveryObject CONSTANT)
    Q_PROPERTY(QObject* password READ passwordObject CONSTANT)
    Q_PROPERTY(QObject* about READ aboutObject CONSTANT)

  public:
    struct Services {
        PreferencesStore* preferences = nullptr;
        /// Blocking: the profile becomes local with this folder (UTF-8) and drive letter; a
        /// mounted vault is mounted again under them.
        std::function<void(const std::string& folder, const std::string& driveLetter)>
            setLocalVaultLocation;
        /// Sends CheckVaultStatus to the vault controller.
        std::function<void()> checkVaultStatus;
        std::shared_ptr<StepScheduler> scheduler;
        NoticeCenter* notices = nullptr;
    };
    /// The screen's parts; the model becomes their parent.
    struct Parts {
        RunAtStartupSwitch* runAtStartup = nullptr;
        HardwareScanModel* hardware = nullptr;
        RecoveryCardModel* recovery = nullptr;
        PasswordCardModel* password = nullptr;
        AboutSectionModel* about = nullptr;
    };

    /// Opens the screen: reads the values, asks whether the application runs at start-up,
    /// reads minimize-to-tray and starts the hardware scan, in this order.
    SettingsScreenModel(Services services, Parts parts, QObject* parent = nullptr);

    QVariantMap texts() const;
    QStringList sections() const;
    int selectedSection() const { return selectedSection_; }
    void selectSection(int section);

    QString vaultFolder() const { return vaultFolder_; }
    void setVaultFolder(const QString& folder);
    /// The folder picker's answer; nothing chosen (an empty address) keeps the text.
    Q_INVOKABLE void chooseFolder(const QUrl& folder);

    QStringList driveLetters() const;
    QString driveLetter() const { return driveLetter_; }
    /// -1 when the stored letter is not among the choices.
    int driveLetterIndex() const;
    void chooseDriveLetter(int index);

    QStringList autoLockLabels() const;
    /// -1 when the stored time is not among the choices.
    int autoLockIndex() const;
    std::int64_t autoLockMinutes() const { return autoLockMinutes_; }
    void chooseAutoLock(int index);

    double sensitivity() const { return sensitivity_; }
    void setSensitivity(double value);
    QString sensitivityText() const;
    double sensitivityMin() const;
    double sensitivityMax() const;

    bool minimizeToTray() const { return minimizeToTray_; }
    /// The switch: writes the preference at once and moves on success; a failed write leaves
    /// the switch where it was, silently.
    Q_INVOKABLE void setMinimizeToTray(bool on);

    // The walk-away switches, written at once as minimize-to-tray is.
    bool lockOnScreenLock() const { return lockOnScreenLock_; }
    bool lockOnSleep() const { return lockOnSleep_; }
    bool lockOnSessionEnd() const { return lockOnSessionEnd_; }
    Q_INVOKABLE void setLockOnScreenLock(bool on);
    Q_INVOKABLE void setLockOnSleep(bool on);
    Q_INVOKABLE void setLockOnSessionEnd(bool on);

    bool saving() const { return saving_; }
    /// "SAVE SETTINGS". An empty folder field does nothing at all.
    Q_INVOKABLE void save();
    /// "CANCEL": unsaved values are discarded.
    Q_INVOKABLE void cancel() { emit closeRequested(); }

    QObject* runAtStartupObject() const;
    QObject* hardwareObject() const;
    QObject* recoveryObject() const;
    QObject* passwordObject() const;
    QObject* aboutObject() const;

  signals:
    void sectionChanged();
    void valuesChanged();
    void minimizeToTrayChanged();
    void lockSwitchesChanged();
    void savingChanged();
    /// The screen's close action (re-read minimize-to-tray, back to the dashboard).
    void closeRequested();
    /// The screen's quit action.
    void quitRequested();

  private:
    void readValues();
    /// Writes a switch's key off the user interface thread; `shown` follows only a write that
    /// worked, and `changed` is emitted either way.
    void writeSwitch(std::string_view key, bool on, bool SettingsScreenModel::*shown,
                     void (SettingsScreenModel::*changed)());

    Services services_;
    Parts parts_;
    GuardedSteps steps_;
    int selectedSection_ = 0;
    QString vaultFolder_;
    QString driveLetter_;
    std::int64_t autoLockMinutes_ = 0;
    double sensitivity_ = 0;
    bool minimizeToTray_ = true;
    bool lockOnScreenLock_ = true;
    bool lockOnSleep_ = true;
    bool lockOnSessionEnd_ = true;
    bool saving_ = false;
};

}  // namespace quillvex
