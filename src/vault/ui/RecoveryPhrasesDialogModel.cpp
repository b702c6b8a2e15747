/*
 * Numbers backup phrases for display and erases them once they are no longer needed. The list of
 * lines is the whole state: the dialog counts as shown while it is not empty. Phrases arrive
 * through show(), called directly or by way of a followed controller's error state, and they are
 * wiped on dismissal or destruction.
 */
#include "vault/ui/RecoveryPhrasesDialogModel.h"

#include "controller/VaultController.h"
#include "ui/QtSecret.h"
#include "vault/ui/VaultDialogTexts.h"

namespace quillvex {
namespace {

namespace texts = vaultdialogtexts;

}  // namespace

RecoveryPhrasesDialogModel::RecoveryPhrasesDialogModel(QObject* parent) : QObject(parent) {}

RecoveryPhrasesDialogModel::~RecoveryPhrasesDialogModel() {
    wipe(lines_);
}

void RecoveryPhrasesDialogModel::follow(VaultController& controller) {
    // This reacts to later state changes; the state at the time of the call is not looked at.
    connect(&controller, &VaultController::stateChanged, this,
            [this, &controller] { applyVaultState(controller.state()); });
}

void RecoveryPhrasesDialogModel::applyVaultState(const VaultState& state) {
    // An error without phrases must not replace the ones on display.
    if (state.kind == VaultState::Kind::VaultError && !state.backupMnemonics.empty()) {
        show(state.backupMnemonics);
    }
}

void RecoveryPhrasesDialogModel::show(const std::vector<SecretString>& phrases) {
    wipe(lines_);
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        // The concatenation builds a new string, so wiping this temporary copy leaves the numbered
        // line intact.
        QString phrase = qsSecret(phrases[i]);
        lines_ << QString::number(i + 1) + ". " + phrase;
        wipe(phrase);
    }
    emit changed();
}

void RecoveryPhrasesDialogModel::dismiss() {
    if (lines_.isEmpty()) return;
    wipe(lines_);
    lines_.clear();
    emit changed();
}

QString RecoveryPhrasesDialogModel::title() const {
    return QString::fromUtf8(texts::kPhrasesTitle);
}

QString RecoveryPhrasesDialogModel::intro() const {
    return QString::fromUtf8(texts::kPhrasesIntro);
}

QString RecoveryPhrasesDialogModel::okLabel() const {
    return QString::fromUtf8(texts::kOkButton);
}

}  // namespace quillvex
