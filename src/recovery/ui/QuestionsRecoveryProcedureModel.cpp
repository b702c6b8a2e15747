/*
 * Drives recovery through three steps: mail a code, check it, then open the master key with the
 * answers. Sending uses two workers in turn, the folder switch and the mailing, with the status
 * check and the drawing of the code between them on the user-interface thread. step_ decides which
 * action is accepted, while busy_ and recovering_ block a second start of running work. Each job
 * remembers the round_ it began in; after a restart its callback only clears its flag, so a late
 * result cannot advance a step or unlock.
 */
#include "recovery/ui/QuestionsRecoveryProcedureModel.h"

#include "controller/ErrorText.h"
#include "recovery/SecurityQuestions.h"
#include "recovery/UnicodeText.h"
#include "recovery/ui/RecoveryTexts.h"
#include "ui/QtSecret.h"

namespace quillvex {
namespace {

namespace texts = recoverytexts;

// Goes through the secret string types so that the same Unicode trimming applies here as to the
// answers and the code.
QString trimmed(const QString& text) {
    return qsSecret(unicode::trim(secretUtf8(text)));
}

}  // namespace

QuestionsRecoveryProcedureModel::QuestionsRecoveryProcedureModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// Also ends delivery of pending results: the BackgroundWork member goes with this object, and its
// callbacks then do nothing.
QuestionsRecoveryProcedureModel::~QuestionsRecoveryProcedureModel() {
    wipeSecrets();
}

QStringList QuestionsRecoveryProcedureModel::questionLabels() const {
    QStringList labels;
    for (int slot = 0; slot < kQuestionSlots; ++slot) {
        // With one stored question, slot 0 shows "1. " and that question, while slot 1 shows "2. "
        // and the placeholder ending in "2".
        const QString question = slot < questions_.size() ? questions_[slot]
                                                          : texts::kQuestionPlaceholderPrefix +
                                                                QString::number(slot + 1);
        labels << QString::number(slot + 1) + ". " + question;
    }
    return labels;
}

void QuestionsRecoveryProcedureModel::setVaultPath(const QString& path) {
    if (path == vaultPath_) return;
    vaultPath_ = path;
    emit fieldsChanged();
}

void QuestionsRecoveryProcedureModel::setEmail(const QString& email) {
    if (email == email_) return;
    email_ = email;
    emit fieldsChanged();
}

void QuestionsRecoveryProcedureModel::setCode(const QString& code) {
    if (code == code_) return;
    code_ = code;
    emit fieldsChanged();
}

void QuestionsRecoveryProcedureModel::setAnswer(int slot, const QString& answer) {
    if (slot < 0 || slot >= kQuestionSlots || answers_[slot] == answer) return;
    answers_[slot] = answer;
    emit fieldsChanged();
}

QString QuestionsRecoveryProcedureModel::vaultPathLabel() const {
    return texts::kVaultPathLabel;
}
QString QuestionsRecoveryProcedureModel::emailLabel() const {
    return texts::kEmailLabel;
}
QString QuestionsRecoveryProcedureModel::sendCodeLabel() const {
    return texts::kSendCodeButton;
}
QString QuestionsRecoveryProcedureModel::codeLabel() const {
    return texts::kCodeLabel;
}
QString QuestionsRecoveryProcedureModel::verifyCodeLabel() const {
    return texts::kVerifyCodeButton;
}
QString QuestionsRecoveryProcedureModel::recoverLabel() const {
    return texts::kRecoverButton;
}

QStringList QuestionsRecoveryProcedureModel::answerLabels() const {
    QStringList labels;
    for (int slot = 1; slot <= kQuestionSlots; ++slot)
        labels << texts::kAnswerLabelPrefix + QString::number(slot);
    return labels;
}

void QuestionsRecoveryProcedureModel::sendVerificationCode() {
    // Once step 2 is reached no further code can be sent until restart returns to step 1.
    if (step_ != 1 || busy_) return;
    const QString path = trimmed(vaultPath_);
    const QString address = trimmed(email_);
    if (path.isEmpty() || address.isEmpty()) {
        // Passing infoText_ back keeps the current information text and changes only the error.
        setMessages(texts::kFillPathAndEmail, infoText_);
        return;
    }
    // Stays set across both workers. Every way out has to clear it, through failSend, afterSend or
    // a stale callback, or no code could be sent again.
    setBusy(true);
    setMessages({}, {});

    std::string driveLetter;
    try {
        // Fetched here because this service belongs to the user-interface thread; if it throws,
        // the folder has not been switched yet.
        driveLetter = services_.currentDriveLetter();
    } catch (...) {
        failSend(QString::fromStdString(describeWorkError(std::current_exception())));
        return;
    }
    // The folder is switched before anything is checked and stays switched whatever
    // follows: the status must be read from the folder the user named.
    work_.run(
        [switchLocation = services_.setLocalVaultLocation, folder = path.toStdString(),
         driveLetter] {
            switchLocation(folder, driveLetter);
            return true;
        },
        [this, address = address.toStdString(), round = round_](WorkOutcome<bool> switched) {
            // restart leaves busy_ alone, so a stale callback must still clear it. For example,
            // work begun in round 0 finds round_ at 1 after a restart, releases the button and
            // goes no further.
            if (round != round_) {
                setBusy(false);
                return;
            }
            afterLocationSwitch(address, switched);
        });
}

// Second half of sending, on the user-interface thread: reads the status from the new folder,
// compares the address, draws a code and starts the mailing. Each failure ends in failSend, which
// leaves step 1 active for another try.
void QuestionsRecoveryProcedureModel::afterLocationSwitch(const std::string& address,
                                                          const WorkOutcome<bool>& switched) {
    if (switched.error) {
        failSend(QString::fromStdString(describeWorkError(switched.error)));
        return;
    }
    QuestionsRecoveryStatus status;
    try {
        status = services_.questionsRecoveryStatus();
    } catch (...) {
        failSend(QString::fromStdString(describeWorkError(std::current_exception())));
        return;
    }
    if (!status.enabled) {
        failSend(texts::kNotConfigured);
        return;
    }
    if (!status.email ||
        unicode::toLower(unicode::trim(*status.email)) != unicode::toLower(address)) {
        failSend(texts::kIncorrectEmail);
        return;
    }

    try {
        // Stored before mailing, so the code is in place when step 2 opens. If mailing fails it
        // cannot be used, since verifyCode requires step 2, and the next attempt that gets this
        // far replaces it.
        pendingCode_ = SecretString(services_.drawCode());
    } catch (...) {
        failSend(QString::fromStdString(describeWorkError(std::current_exception())));
        return;
    }
    // The worker gets its own copy of the code, so a restart that wipes pendingCode_ does not
    // disturb a mailing under way.
    work_.run([send = services_.sendRecoveryCode, address,
               code = std::string(pendingCode_.view())] { return send(address, code); },
              [this, typed = QString::fromStdString(address),
               round = round_](WorkOutcome<std::optional<std::string>> sent) {
                  if (round != round_) {
                      setBusy(false);  // the code it mailed was wiped: a new one is needed
                      return;
                  }
                  afterSend(typed, sent);
              });
}

// The optional is nested: the outer one is empty when the work threw, the inner one holds a
// refusal text or nothing on success. The error must therefore be tested before sent.value is
// dereferenced.
void QuestionsRecoveryProcedureModel::afterSend(
    const QString& address, const WorkOutcome<std::optional<std::string>>& sent) {
    if (sent.error) {
        failSend(QString::fromStdString(describeWorkError(sent.error)));
    } else if (*sent.value) {
        failSend(QString::fromStdString(**sent.value));  // the new pending code stays stored
    } else {
        setBusy(false);
        setStep(2);
        setMessages({}, texts::kCodeSentPrefix + address + texts::kCodeSentSuffix);
    }
}

void QuestionsRecoveryProcedureModel::failSend(const QString& error) {
    setBusy(false);
    setMessages(error, {});
}

// Compares the trimmed entry with the pending code. An empty or wrong entry changes only the error
// text, so step 2 stays open and the mailed code remains valid for another try.
void QuestionsRecoveryProcedureModel::verifyCode() {
    if (step_ != 2) return;
    const SecretString entered = unicode::trim(secretUtf8(code_));
    if (entered.empty()) {
        setMessages(texts::kEnterCode, infoText_);
        return;
    }
    if (entered != pendingCode_) {
        setMessages(texts::kInvalidCode, infoText_);
        return;
    }
    questions_.clear();
    try {
        // The loop keeps the returned status alive while its questions are read, so no separate
        // copy is needed.
        for (const auto& question : services_.questionsRecoveryStatus().questions) {
            questions_ << QString::fromStdString(question);
        }
    } catch (...) {
        // Unreadable now means the same as missing: the placeholders are shown.
        questions_.clear();
    }
    // Must follow the filling of questions_: questionLabels is announced by stepChanged, and a
    // later change to the list would not reach the screen.
    setStep(3);
    setMessages({}, texts::kCodeVerified);
}

// Checks and trims all answers before any work starts; the first empty one stops with a message
// and leaves the typed text as it was. The trimming matches that of the set-up dialog, so stray
// outer spaces do not alter an answer.
void QuestionsRecoveryProcedureModel::recoverAndUnlock() {
    if (step_ != 3 || recovering_) return;
    SecurityAnswers answers;
    for (int slot = 0; slot < kQuestionSlots; ++slot) {
        answers[slot] = unicode::trim(secretUtf8(answers_[slot]));
        if (answers[slot].empty()) {
            setMessages(texts::kAnswerAll, infoText_);
            return;
        }
    }
    setMessages({}, {});
    // Set before the worker starts, so a second press returns at the guard above.
    setRecovering(true);
    work_.run([recover = services_.recoverMasterKeyWithAnswers,
               answers = std::move(answers)] { return recover(answers); },
              [this, round = round_](WorkOutcome<std::optional<SecureBytes>> recovered) {
                  if (round != round_) {
                      setRecovering(false);  // the key, if any, wipes itself here
                      return;
                  }
                  // Moved rather than copied, so the key passes on to afterRecovery without a
                  // duplicate.
                  afterRecovery(std::move(recovered));
              });
}

void QuestionsRecoveryProcedureModel::afterRecovery(
    WorkOutcome<std::optional<SecureBytes>> recovered) {
    setRecovering(false);
    // The error is tested first because recovered.value is empty when the work threw. An exception
    // and a result without a key give the same message, and step 3 stays active for another
    // attempt.
    if (recovered.error || !*recovered.value) {
        setMessages(texts::kDecryptionFailed, {});
        return;
    }
    // The key's ownership passes to the service; this object keeps no copy and does not change the
    // step itself.
    services_.unlockWithMasterKey(std::move(**recovered.value));
}

void QuestionsRecoveryProcedureModel::clearMessages() {
    setMessages({}, {});
}

void QuestionsRecoveryProcedureModel::restart() {
    // Makes running work stale. busy_ and recovering_ are left as they are, so a new send or
    // recovery has to wait until the old callback has cleared its flag.
    ++round_;
    wipeSecrets();
    questions_.clear();
    setMessages({}, {});
    setStep(1);
    // Needed because wipeSecrets changes the code and the answers without a signal.
    emit fieldsChanged();
}

void QuestionsRecoveryProcedureModel::wipeSecrets() {
    pendingCode_.wipe();
    wipe(code_);
    wipe(answers_);
    // Restores one entry per slot, which setAnswer and recoverAndUnlock rely on when they index
    // the list.
    answers_ = QStringList{QString(), QString(), QString()};
}

// Like the setters below, stores the value before emitting and stays silent when nothing changed,
// so listeners read the new state.
void QuestionsRecoveryProcedureModel::setStep(int step) {
    if (step == step_) return;
    step_ = step;
    emit stepChanged();
}

void QuestionsRecoveryProcedureModel::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit busyChanged();
}

void QuestionsRecoveryProcedureModel::setRecovering(bool recovering) {
    if (recovering == recovering_) return;
    recovering_ = recovering;
    emit recoveringChanged();
}

// Both texts are replaced together under one signal; a caller that wants to keep one passes its
// current value.
void QuestionsRecoveryProcedureModel::setMessages(const QString& error, const QString& info) {
    if (error == errorText_ && info == infoText_) return;
    errorText_ = error;
    infoText_ = info;
    emit messagesChanged();
}

}  // namespace quillvex
