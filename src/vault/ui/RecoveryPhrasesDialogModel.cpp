#include "vault/ui/RecoveryPhrasesDialogModel.h"

#include "app/controller/VaultController.h"
#include "vault/ui/VaultDialogTexts.h"

namespace quillvex {
namespace {

namespace texts = vaultdialogtexts;

}  // namespace

RecoveryPhrasesDialogModel::RecoveryPhrasesDialogModel(QObject* parent) : QObject(parent) {}

void RecoveryPhrasesDialogModel::follow(VaultController& controller) {
    connect(&controller, &VaultController::stateChanged, this,
            [this, &controller] { applyVaultState(controller.state()); });
}

void RecoveryPhrasesDialogModel::applyVaultState(const VaultState& state) {
    if (state.kind == VaultState::Kind::VaultError && !state.backupMnemonics.empty()) {
        show(state.backupMnemonics);
    }
}

void RecoveryPhrasesDialogModel::show(const std::vector<std::string>& phrases) {
    QStringList lines;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        lines << QString::number(i + 1) + ". " + QString::fromStdString(phrases[i]);
    }
    lines_ = lines;
    emit changed();
}

void RecoveryPhrasesDialogModel::dismiss() {
    if (lines_.isEmpty()) return;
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
