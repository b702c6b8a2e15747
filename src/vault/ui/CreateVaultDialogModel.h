#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace quillvex {

class VaultDialogActions;

/// "Create New Vault": a vault name that becomes a folder beside the current vault's, a
/// folder that can also be browsed or typed, and the drive letter. Made anew each time the
/// dialog opens.
class CreateVaultDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString vaultName READ vaultName WRITE setVaultName NOTIFY formChanged)
    Q_PROPERTY(QString vaultPath READ vaultPath WRITE setVaultPath NOTIFY formChanged)
    Q_PROPERTY(QString driveLetter READ driveLetter WRITE setDriveLetter NOTIFY formChanged)
    Q_PROPERTY(QString message READ message NOTIFY formChanged)
    Q_PROPERTY(QStringList driveLetters READ driveLetters CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

  public:
    explicit CreateVaultDialogModel(VaultDialogActions& actions, QObject* parent = nullptr);

    QString vaultName() const { return vaultName_; }
    /// Keeps letters, digits and "_" (anything else becomes "_"); a non-empty result names the
    /// folder ".quillvex_vault_" + result inside the base folder.
    void setVaultName(const QString& name);
    QString vaultPath() const { return vaultPath_; }
    /// A typed path, or a folder chosen with the browse button.
    void setVaultPath(const QString& path);
    /// A folder chosen in the platform's folder picker.
    Q_INVOKABLE void chooseFolder(const QUrl& folder);
    QString driveLetter() const { return driveLetter_; }
    void setDriveLetter(const QString& letter);
    /// Why "Create & Setup" refused, shown under the fields.
    QString message() const { return message_; }
    QStringList driveLetters() const;
    QVariantMap texts() const;

    /// "Create & Setup": nothing for an empty path; a folder that already holds a vault is
    /// refused (the reset that follows would wipe it); otherwise the dialog closes and the
    /// profile moves there.
    Q_INVOKABLE void createAndSetup();

    /// The vault folder for a typed name: the sanitised name under the base folder, or
    /// nothing when the sanitised name is empty.
    static QString folderForName(const QString& baseFolder, const QString& name);

  signals:
    void formChanged();
    void closeRequested();

  private:
    VaultDialogActions& actions_;
    QString baseFolder_;
    QString vaultName_;
    QString vaultPath_;
    QString driveLetter_;
    QString message_;
};

}  // namespace quillvex
