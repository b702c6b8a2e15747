/*
 * Holds the form for opening or creating a vault on an FTP server and runs two requests from it: a
 * connection test and the submit. Field edits go through setField, while the running state and the
 * message go through setProgress. The two requests may overlap, so each passes the other's current
 * flag along unchanged. Their answers come back through callbacks, which either close the dialog
 * or show a message.
 */
#include "vault/ui/FtpVaultDialogModel.h"

#include "ui/QtSecret.h"
#include "ui/QtText.h"
#include "vault/ui/VaultDialogActions.h"
#include "vault/ui/VaultDialogTexts.h"

namespace quillvex {
namespace {

namespace texts = vaultdialogtexts;

}  // namespace

FtpVaultDialogModel::FtpVaultDialogModel(VaultDialogActions& actions, QObject* parent)
    : QObject(parent),
      actions_(actions),
      host_(qs(texts::kDefaultHost)),
      port_(qs(texts::kDefaultPort)),
      username_(qs(texts::kDefaultUser)),
      password_(qs(texts::kDefaultFtpPassword)),
      remotePath_(qs(texts::kDefaultRemotePath)),
      driveLetter_(qs(texts::kDefaultFtpDrive)) {}

// Freeing a QString leaves its characters in memory, so both passwords are overwritten first.
FtpVaultDialogModel::~FtpVaultDialogModel() {
    wipe(password_);
    wipe(vaultPassword_);
}

void FtpVaultDialogModel::selectOpenMode() {
    setMode(false);
}

void FtpVaultDialogModel::selectCreateMode() {
    setMode(true);
}

void FtpVaultDialogModel::setMode(bool createMode) {
    if (createMode == createMode_) return;
    createMode_ = createMode;
    emit modeChanged();
    emit progressChanged();  // the main button's label
}

// Serves the text fields and the level alike. An unchanged value emits nothing, which keeps a
// two-way binding from echoing back and forth.
template <typename T>
void FtpVaultDialogModel::setField(T& field, const T& value) {
    if (field == value) return;
    field = value;
    emit formChanged();
}

void FtpVaultDialogModel::setHost(const QString& value) {
    setField(host_, value);
}
void FtpVaultDialogModel::setPort(const QString& value) {
    setField(port_, value);
}
void FtpVaultDialogModel::setUsername(const QString& value) {
    setField(username_, value);
}
void FtpVaultDialogModel::setPassword(const QString& value) {
    setField(password_, value);
}
void FtpVaultDialogModel::setRemotePath(const QString& value) {
    setField(remotePath_, value);
}
void FtpVaultDialogModel::setDriveLetter(const QString& value) {
    setField(driveLetter_, value);
}
void FtpVaultDialogModel::setVaultPassword(const QString& value) {
    setField(vaultPassword_, value);
}
void FtpVaultDialogModel::setLevel(int value) {
    // A level outside 1 to 4 is dropped without a signal, and the earlier one stays.
    if (value < 1 || value > 4) return;
    setField(level_, value);
}

bool FtpVaultDialogModel::messageIsError() const {
    // The kind of message is told from its text: whatever differs from the success text counts as
    // an error, the empty message included. A new message that is not an error needs a case here.
    return message_ != qs(texts::kConnectionOk);
}

QString FtpVaultDialogModel::testLabel() const {
    return qs(testing_ ? texts::kTestingButton : texts::kTestButton);
}

QString FtpVaultDialogModel::mainLabel() const {
    // A running submit takes precedence over the mode in choosing the label.
    if (busy_) return qs(texts::kConnectingButton);
    return qs(createMode_ ? texts::kCreateButton : texts::kOpenMountButton);
}

QStringList FtpVaultDialogModel::driveLetters() const {
    return VaultDialogActions::driveLetters();
}

QStringList FtpVaultDialogModel::levelNames() const {
    QStringList names;
    for (const char* name : texts::kLevelNames) names << qs(name);
    return names;
}

QVariantMap FtpVaultDialogModel::texts() const {
    return {{"title", texts::kFtpTitle},
            {"openModeLabel", texts::kOpenModeButton},
            {"createModeLabel", texts::kCreateModeButton},
            {"connectionCaption", texts::kConnectionCaption},
            {"hostLabel", texts::kHostLabel},
            {"portLabel", texts::kPortLabel},
            {"usernameLabel", texts::kUsernameLabel},
            {"passwordLabel", texts::kPasswordLabel},
            {"remotePathLabel", texts::kRemotePathLabel},
            {"driveLabel", texts::kDriveLabel},
            {"vaultKeyCaption", texts::kVaultKeyCaption},
            {"vaultPasswordLabel", texts::kVaultPasswordLabel},
            {"levelLabel", texts::kLevelLabel},
            {"cancelLabel", texts::kCancelButton}};
}

// " 2121 " gives 2121; an empty text or "abc" gives the default port.
int FtpVaultDialogModel::portNumber(const QString& text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok ? port : FtpSettings::kDefaultPort;
}

// A snapshot of the form: edits made after the call do not reach a request already started with
// it. The password goes into SecureBytes, unlike the other fields, which become plain strings.
FtpSettings FtpVaultDialogModel::settings() const {
    FtpSettings settings;
    settings.host = host_.toStdString();
    settings.port = portNumber(port_);
    settings.username = username_.toStdString();
    settings.password = SecureBytes(secretUtf8(password_).view());
    settings.remotePath = remotePath_.toStdString();
    return settings;
}

// Both flags and the message change under a single signal, so a caller passes the present value of
// whatever it does not mean to change.
void FtpVaultDialogModel::setProgress(bool testing, bool busy, const QString& message) {
    if (testing == testing_ && busy == busy_ && message == message_) return;
    testing_ = testing;
    busy_ = busy;
    message_ = message;
    emit progressChanged();
}

void FtpVaultDialogModel::testConnection() {
    if (testing_) return;
    // The empty message clears the result of an earlier test while the new one runs.
    setProgress(true, busy_, QString());
    actions_.testFtpConnection(settings(), this, [this](bool connected) {
        // busy_ is read when the answer arrives, not when the test began, so a submit started in
        // between stays marked as running.
        setProgress(false, busy_, qs(connected ? texts::kConnectionOk : texts::kConnectionFailed));
    });
}

void FtpVaultDialogModel::submit() {
    if (busy_) return;
    // An empty vault password is refused here, before anything is sent to the server.
    if (vaultPassword_.isEmpty()) {
        setProgress(testing_, false, qs(texts::kEnterVaultPassword));
        return;
    }
    // Set before the request starts, so a second press is ignored until an answer comes. Only a
    // failure clears it again; after a success the dialog is asked to close with the flag still
    // set.
    setProgress(testing_, true, QString());
    if (createMode_) {
        actions_.createFtpVault(secretUtf8(vaultPassword_), level_, driveLetter_.toStdString(),
                                settings(), this, [this](const QString& error) {
                                    // An empty error text means the vault was created; otherwise
                                    // the text is shown as it came.
                                    if (error.isEmpty()) {
                                        emit closeRequested();
                                    } else {
                                        setProgress(testing_, false, error);
                                    }
                                });
    } else {
        // No level is passed, as it is chosen only for a new vault. The answer is a plain yes or
        // no, so one fixed message covers every failure, from a wrong password to an unreachable
        // server.
        actions_.joinFtpVault(secretUtf8(vaultPassword_), driveLetter_.toStdString(), settings(),
                              this, [this](bool joined) {
                                  if (joined) {
                                      emit closeRequested();
                                  } else {
                                      setProgress(testing_, false, qs(texts::kOpenFailed));
                                  }
                              });
    }
}

}  // namespace quillvex
