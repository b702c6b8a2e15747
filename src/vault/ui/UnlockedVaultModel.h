#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "controller/VaultEvent.h"
#include "crypto/SecretString.h"
#include "shell/ui/VaultCard.h"

namespace quillvex {

/// The view of an unlocked vault: where the drive is and where the sealed files live, the
/// lock and explore actions, and either the device status or the backup phrases of a vault
/// just created. The profile is read once, when the view is built.
class UnlockedVaultModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mountedOn READ mountedOn CONSTANT)
    Q_PROPERTY(QString storageLine READ storageLine CONSTANT)
    Q_PROPERTY(QUrl exploreUrl READ exploreUrl CONSTANT)
    Q_PROPERTY(
        QStringList backupPhrases READ backupPhrases WRITE setBackupPhrases NOTIFY stateChanged)
    Q_PROPERTY(bool deviceTrusted READ deviceTrusted WRITE setDeviceTrusted NOTIFY stateChanged)
    Q_PROPERTY(bool showsBackupPhrases READ showsBackupPhrases NOTIFY stateChanged)
    Q_PROPERTY(bool lockRefused READ lockRefused WRITE setLockRefused NOTIFY stateChanged)
    Q_PROPERTY(QString deviceStatus READ deviceStatus NOTIFY stateChanged)
    Q_PROPERTY(QString copyAllText READ copyAllText NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

  public:
    struct Services {
        std::function<void(VaultEvent)> sendVaultEvent;
        /// The vault profile with its defaults.
        std::function<VaultProfileView()> readProfile;
        /// The folder that shows the mounted drive of a letter ("Z:\" on Windows, the mount
        /// point elsewhere); none when the letter cannot name a drive.
        std::function<std::optional<std::filesystem::path>(const std::string&)> driveFolder;
        /// Shows the mounted drive of a letter, whose folder is given as an address.
        std::function<void(const std::string& driveLetter, const QUrl& folder)> openDrive;
        /// The running WebDAV server's address with its login; empty when none runs.
        std::function<SecretString()> serverAddress;
        /// Puts a text on the clipboard.
        std::function<void(const QString& text)> copyText;
    };

    explicit UnlockedVaultModel(Services services, QObject* parent = nullptr);

    /// The "LOCK" button.
    Q_INVOKABLE void lock();
    /// The "LOCK ANYWAY" button, shown once a lock stopped on files it could not save: locks
    /// all the same, naming those files.
    Q_INVOKABLE void lockAnyway();
    /// The "EXPLORE" button: nothing when the drive has no folder.
    Q_INVOKABLE void explore();
    /// The "Copy WebDAV address" button: the server's address with its login goes to the
    /// clipboard, for another WebDAV client. Never a property, so it is not shown or kept by
    /// the view; nothing when no server runs.
    Q_INVOKABLE void copyServerAddress();

    QString mountedOn() const;
    QString storageLine() const;
    QUrl exploreUrl() const { return exploreUrl_; }

    QStringList backupPhrases() const { return backupPhrases_; }
    void setBackupPhrases(const QStringList& phrases);
    bool deviceTrusted() const { return deviceTrusted_; }
    void setDeviceTrusted(bool trusted);

    bool showsBackupPhrases() const { return !backupPhrases_.isEmpty(); }
    /// Whether the last lock stopped and left the vault unlocked.
    bool lockRefused() const { return lockRefused_; }
    void setLockRefused(bool refused);
    QString deviceStatus() const;
    /// The phrases as "Copy All" puts them on the clipboard: one empty line between two
    /// phrases, no line break after the last.
    QString copyAllText() const;

    QVariantMap texts() const;

  signals:
    void stateChanged();

  private:
    /// The drive as the screens name it: its letter on Windows, its folder elsewhere.
    QString driveName() const;

    Services services_;
    VaultProfileView profile_;
    QUrl exploreUrl_;
    QStringList backupPhrases_;
    bool lockRefused_ = false;
    bool deviceTrusted_ = false;
};

}  // namespace quillvex
