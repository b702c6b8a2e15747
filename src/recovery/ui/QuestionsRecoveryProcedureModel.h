#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "crypto/SecureBytes.h"
#include "recovery/AnswerKeyMaterial.h"
#include "recovery/QuestionsRecoveryStatus.h"
#include "recovery/ui/BackgroundWork.h"

namespace quillvex {

/// The three steps of recovery by security questions on the recovery screens: check the
/// folder and address and mail a code, check the code, open the master key with the answers
/// and hand it to the vault controller. One object per screen instance: leaving the screen
/// discards it, the pending code included.
class QuestionsRecoveryProcedureModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool recovering READ recovering NOTIFY recoveringChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY messagesChanged)
    Q_PROPERTY(QString infoText READ infoText NOTIFY messagesChanged)
    Q_PROPERTY(QStringList questionLabels READ questionLabels NOTIFY stepChanged)
    Q_PROPERTY(QString vaultPath READ vaultPath WRITE setVaultPath NOTIFY fieldsChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY fieldsChanged)
    Q_PROPERTY(QStringList answers READ answers NOTIFY fieldsChanged)
    Q_PROPERTY(QString vaultPathLabel READ vaultPathLabel CONSTANT)
    Q_PROPERTY(QString emailLabel READ emailLabel CONSTANT)
    Q_PROPERTY(QString sendCodeLabel READ sendCodeLabel CONSTANT)
    Q_PROPERTY(QString codeLabel READ codeLabel CONSTANT)
    Q_PROPERTY(QString verifyCodeLabel READ verifyCodeLabel CONSTANT)
    Q_PROPERTY(QString recoverLabel READ recoverLabel CONSTANT)
    Q_PROPERTY(QStringList answerLabels READ answerLabels CONSTANT)

  public:
    /// What the procedure asks of the rest of the application. Every member is called on the
    /// user-interface thread except setLocalVaultLocation, sendRecoveryCode and
    /// recoverMasterKeyWithAnswers, which block and run on a worker thread.
    struct Services {
        std::function<void(const std::string& path, const std::string& driveLetter)>
            setLocalVaultLocation;
        std::function<std::string()> currentDriveLetter;
        std::function<QuestionsRecoveryStatus()> questionsRecoveryStatus;
        /// Nothing on success, else the text to show.
        std::function<std::optional<std::string>(const std::string& address,
                                                 const std::string& code)>
            sendRecoveryCode;
        std::function<std::optional<SecureBytes>(const SecurityAnswers& answers)>
            recoverMasterKeyWithAnswers;
        /// Sends UnlockWithMasterKey to the vault controller.
        std::function<void(SecureBytes key)> unlockWithMasterKey;
        /// A fresh six-digit code from the secure generator.
        std::function<std::string()> drawCode;
    };

    explicit QuestionsRecoveryProcedureModel(Services services, QObject* parent = nullptr);
    ~QuestionsRecoveryProcedureModel() override;

    int step() const { return step_; }
    bool busy() const { return busy_; }
    /// The answers are being checked (Argon2id runs off the user-interface thread, so the
    /// button needs its own guard against a second press).
    bool recovering() const { return recovering_; }
    QString errorText() const { return errorText_; }
    QString infoText() const { return infoText_; }
    /// "1. " + question, for each slot; a placeholder when vault.json has fewer questions.
    QStringList questionLabels() const;

    QString vaultPath() const { return vaultPath_; }
    void setVaultPath(const QString& path);
    QString email() const { return email_; }
    void setEmail(const QString& email);
    QString code() const { return code_; }
    void setCode(const QString& code);
    QStringList answers() const { return answers_; }
    Q_INVOKABLE void setAnswer(int slot, const QString& answer);

    QString vaultPathLabel() const;
    QString emailLabel() const;
    QString sendCodeLabel() const;
    QString codeLabel() const;
    QString verifyCodeLabel() const;
    QString recoverLabel() const;
    QStringList answerLabels() const;

    /// "SEND VERIFICATION CODE".
    Q_INVOKABLE void sendVerificationCode();
    /// "VERIFY CODE".
    Q_INVOKABLE void verifyCode();
    /// "RECOVER & UNLOCK VAULT".
    Q_INVOKABLE void recoverAndUnlock();
    /// Switching tabs clears the screen's own messages and keeps everything else.
    Q_INVOKABLE void clearMessages();
    /// Back to step 1 with the code, the pending code and the answers wiped (the folder and
    /// the address stay). Work still running when this happens can no longer advance a step or
    /// unlock: the vault was unlocked or locked since it started, and a new code is needed.
    void restart();

  signals:
    void stepChanged();
    void busyChanged();
    void recoveringChanged();
    void messagesChanged();
    void fieldsChanged();

  private:
    void afterLocationSwitch(const std::string& address, const WorkOutcome<bool>& switched);
    void afterSend(const QString& address, const WorkOutcome<std::optional<std::string>>& sent);
    void afterRecovery(WorkOutcome<std::optional<SecureBytes>> recovered);
    void wipeSecrets();
    void failSend(const QString& error);

    void setStep(int step);
    void setBusy(bool busy);
    void setRecovering(bool recovering);
    void setMessages(const QString& error, const QString& info);

    Services services_;
    BackgroundWork work_;

    int step_ = 1;
    bool busy_ = false;
    bool recovering_ = false;
    /// Counts restarts; work started before the last one is stale.
    int round_ = 0;
    SecretString pendingCode_;
    QStringList questions_;
    QString errorText_;
    QString infoText_;
    QString vaultPath_;
    QString email_;
    QString code_;
    QStringList answers_{QString(), QString(), QString()};
};

}  // namespace quillvex
