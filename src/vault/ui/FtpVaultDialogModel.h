#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "store/ftp/FtpSettings.h"

namespace quillvex {

class VaultDialogActions;

/// "Add FTP Drive": adopt the vault in a directory of an FTP server, or create one there;
/// test the connection first if wished. Never closes on a failure: the message shows under
/// the fields and the user may retry. Made anew each time the dialog opens.
class FtpVaultDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool createMode READ createMode NOTIFY modeChanged)
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY formChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY formChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY formChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY formChanged)
    Q_PROPERTY(QString remotePath READ remotePath WRITE setRemotePath NOTIFY formChanged)
    Q_PROPERTY(QString driveLetter READ driveLetter WRITE setDriveLetter NOTIFY formChanged)
    Q_PROPERTY(QString vaultPassword READ vaultPassword WRITE setVaultPassword NOTIFY formChanged)
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY formChanged)
    Q_PROPERTY(bool testing READ testing NOTIFY progressChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY progressChanged)
    Q_PROPERTY(QString message READ message NOTIFY progressChanged)
    Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY progressChanged)
    Q_PROPERTY(QString testLabel READ testLabel NOTIFY progressChanged)
    Q_PROPERTY(QString mainLabel READ mainLabel NOTIFY progressChanged)
    Q_PROPERTY(QStringList driveLetters READ driveLetters CONSTANT)
    Q_PROPERTY(QStringList levelNames READ levelNames CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

  public:
    explicit FtpVaultDialogModel(VaultDialogActions& actions, QObject* parent = nullptr);
    ~FtpVaultDialogModel() override;

    bool createMode() const { return createMode_; }
    Q_INVOKABLE void selectOpenMode();
    Q_INVOKABLE void selectCreateMode();

    QString host() const { return host_; }
    void setHost(const QString& value);
    QString port() const { return port_; }
    void setPort(const QString& value);
    QString username() const { return username_; }
    void setUsername(const QString& value);
    QString password() const { return password_; }
    void setPassword(const QString& value);
    QString remotePath() const { return remotePath_; }
    void setRemotePath(const QString& value);
    QString driveLetter() const { return driveLetter_; }
    void setDriveLetter(const QString& value);
    QString vaultPassword() const { return vaultPassword_; }
    void setVaultPassword(const QString& value);
    /// The protection level of a new vault, 1 to 4.
    int level() const { return level_; }
    void setLevel(int value);

    bool testing() const { return testing_; }
    bool busy() const { return busy_; }
    QString message() const { return message_; }
    /// Every message is a refusal or failure except a successful connection test.
    bool messageIsError() const;
    QString testLabel() const;
    QString mainLabel() const;
    QStringList driveLetters() const;
    QStringList levelNames() const;
    QVariantMap texts() const;

    /// "Test Connection"; a second press while one runs does nothing.
    Q_INVOKABLE void testConnection();
    /// "Open & Mount" or "Create & Setup"; nothing while busy.
    Q_INVOKABLE void submit();

    /// The port as typed, read as an integer; 21 when it is not one.
    static int portNumber(const QString& text);
    /// The connection settings of the form.
    FtpSettings settings() const;

  signals:
    void modeChanged();
    void formChanged();
    void progressChanged();
    void closeRequested();

  private:
    void setMode(bool createMode);
    void setProgress(bool testing, bool busy, const QString& message);
    template <typename T>
    void setField(T& field, const T& value);

    VaultDialogActions& actions_;
    bool createMode_ = false;
    QString host_;
    QString port_;
    QString username_;
    QString password_;
    QString remotePath_;
    QString driveLetter_;
    QString vaultPassword_;
    int level_ = 4;
    bool testing_ = false;
    bool busy_ = false;
    QString message_;
};

}  // namespace quillvex
