#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace quillvex {

class VaultDialogActions;

/// "Open Existing Vault": the folder chosen in the picker before the dialog opened, and the
/// drive letter. A folder without a vault's vault.json is refused: the profile's earlier key
/// would otherwise unlock it and write a new index and blobs among someone else's files.
class OpenVaultDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY formChanged)
    Q_PROPERTY(QString driveLetter READ driveLetter WRITE setDriveLetter NOTIFY formChanged)
    Q_PROPERTY(QString message READ message NOTIFY formChanged)
    Q_PROPERTY(QStringList driveLetters READ driveLetters CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

  public:
    explicit OpenVaultDialogModel(VaultDialogActions& actions, QObject* parent = nullptr);

    QString folder() const { return folder_; }
    /// Set once, from the folder picker.
    void setFolder(const QString& folder);
    /// A folder chosen in the platform's folder picker.
    Q_INVOKABLE void chooseFolder(const QUrl& folder);
    QString driveLetter() const { return driveLetter_; }
    void setDriveLetter(const QString& letter);
    /// Why "Open Vault" refused the folder, shown under it.
    QString message() const { return message_; }
    QStringList driveLetters() const;
    QVariantMap texts() const;

    /// "Open Vault": a folder that holds no vault is refused and the dialog stays open;
    /// otherwise the dialog closes and the profile moves to the folder.
    Q_INVOKABLE void openVault();

  signals:
    void formChanged();
    void closeRequested();

  private:
    VaultDialogActions& actions_;
    QString folder_;
    QString driveLetter_;
    QString message_;
};

}  // namespace quillvex
