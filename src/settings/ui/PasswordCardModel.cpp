/*
 * Runs the vault password dialog as a small state machine over three shared fields: whether the
 * dialog is open, whether a change is running, and the line of text under the fields. A submit is
 * checked on the spot, then handed to background work, whose outcome either closes the dialog with
 * a notice or goes through fail() and leaves it open. Each state change ends in the one changed()
 * signal, so the view reads all three again together.
 */
#include "settings/ui/PasswordCardModel.h"

#include <QVariantMap>

#include "settings/ui/SettingsTexts.h"
#include "shell/ui/NoticeCenter.h"
#include "ui/QtSecret.h"
#include "vault/PasswordPolicy.h"

namespace quillvex {
namespace {

namespace t = settingstexts;

QString qs(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

PasswordCardModel::PasswordCardModel(ChangePassword change, NoticeCenter& notices, QObject* parent)
    : QObject(parent), change_(std::move(change)), notices_(notices) {}

QString PasswordCardModel::heading() const {
    return qs(t::kPasswordHeading);
}
QString PasswordCardModel::text() const {
    return qs(t::kPasswordText);
}
QString PasswordCardModel::buttonText() const {
    return qs(t::kPasswordButton);
}

// The keys are the names by which the dialog finds its words, so a key renamed here must be
// renamed where the map is read.
QVariantMap PasswordCardModel::texts() const {
    return {{"title", qs(t::kPasswordDialogTitle)}, {"current", qs(t::kPasswordCurrent)},
            {"next", qs(t::kPasswordNew)},          {"confirmation", qs(t::kPasswordConfirm)},
            {"change", qs(t::kPasswordChange)},     {"cancel", qs(t::kPasswordCancel)}};
}

void PasswordCardModel::open() {
    dialogOpen_ = true;
    busy_ = false;
    error_.clear();
    emit changed();
}

// Ignored while a change runs, so the dialog stays up to show how it ends.
void PasswordCardModel::cancel() {
    if (busy_) return;
    dialogOpen_ = false;
    error_.clear();
    emit changed();
}

// Leaves dialogOpen_ alone: the dialog stays open with the message, and submit() is accepted again
// because busy_ is cleared.
void PasswordCardModel::fail(const QString& message) {
    busy_ = false;
    error_ = message;
    emit changed();
}

void PasswordCardModel::submit(const QString& current, const QString& next,
                               const QString& confirmation) {
    // A second press during a running change stops here, so two changes never start from one open
    // dialog.
    if (!dialogOpen_ || busy_) return;
    SecretString currentText = secretUtf8(current);
    // Not const, unlike the confirmation, because this text and the current password are moved
    // into the work below.
    SecretString nextText = secretUtf8(next);
    const SecretString confirmationText = secretUtf8(confirmation);
    // The first failed check wins: an empty current password is reported alone, even when the new
    // one and its confirmation also differ.
    if (currentText.empty()) return fail(qs(t::kPasswordCurrentMissing));
    if (auto problem = passwordpolicy::passwordError(nextText.view()))
        return fail(QString::fromStdString(*problem));
    if (auto problem = passwordpolicy::confirmationError(nextText.view(), confirmationText.view()))
        return fail(QString::fromStdString(*problem));
    busy_ = true;
    // The error line doubles as the progress line; fail() replaces this text and success clears
    // it.
    error_ = qs(t::kPasswordChanging);
    emit changed();
    work_.run(
        [change = change_, currentText = std::move(currentText), nextText = std::move(nextText)] {
            return change(currentText.view(), nextText.view());
        },
        [this](WorkOutcome<bool> outcome) {
            // The error is tested before the value is read. No error with a value of false means
            // that the current password did not open the vault.
            if (outcome.error) {
                return fail(qs(t::kPasswordFailedPrefix) +
                            QString::fromStdString(describeWorkError(outcome.error)));
            }
            if (!*outcome.value) return fail(qs(t::kPasswordWrongCurrent));
            busy_ = false;
            dialogOpen_ = false;
            error_.clear();
            emit changed();
            notices_.showSuccess(qs(t::kPasswordChanged));
        });
}

}  // namespace quillvex
