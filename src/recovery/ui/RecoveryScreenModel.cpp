/*
 * Runs the recovery screen by joining three sources: the vault state from the controller, the two
 * typed mnemonics and the nested questions procedure. Input goes out as vault events, and the
 * outcome comes back through applyVaultState, which wipes secrets, signals the views and ends the
 * screen. The mnemonic tab and the procedure each hold their own messages, but shownError picks
 * one, so code that sets one side clears the other.
 */
#include "recovery/ui/RecoveryScreenModel.h"

#include "controller/VaultController.h"
#include "recovery/NormalizeMnemonic.h"
#include "recovery/ui/RecoveryTexts.h"
#include "ui/QtSecret.h"
#include "ui/QtText.h"

namespace quillvex {
namespace {

namespace texts = recoverytexts;

// Has to match the two strings in mnemonics_, the two labels and hints, and the indexes 0 and 1
// read in submitMnemonics.
constexpr int kMnemonicSlots = 2;

bool isLockedKind(VaultState::Kind kind) {
    return kind == VaultState::Kind::Locked || kind == VaultState::Kind::NoVault;
}

}  // namespace

// questions_ is built from services_.questions because the parameter has been moved from by then,
// so services_ must stay declared before questions_. sendVaultEvent must be set, as it is called
// without a check; the clipboard and notice functions may be empty.
RecoveryScreenModel::RecoveryScreenModel(Variant variant, Services services, QObject* parent)
    : QObject(parent),
      variant_(variant),
      services_(std::move(services)),
      questions_(services_.questions) {
    connect(&questions_, &QuestionsRecoveryProcedureModel::messagesChanged, this, [this] {
        // A message of the procedure replaces the mnemonic tab's: the screen has one error.
        if (!questions_.errorText().isEmpty()) mnemonicError_.clear();
        // Sent even without an error, because infoText also comes from the procedure.
        emit messagesChanged();
    });
    connect(&questions_, &QuestionsRecoveryProcedureModel::recoveringChanged, this,
            &RecoveryScreenModel::recoverAnswersEnabledChanged);
}

RecoveryScreenModel::~RecoveryScreenModel() {
    // Freeing a QString does not overwrite its characters, so the phrases are wiped before the
    // members go.
    wipe(mnemonics_);
}

void RecoveryScreenModel::follow(VaultController& controller) {
    connect(&controller, &VaultController::stateChanged, this,
            [this, &controller] { applyVaultState(controller.state()); });
    // The signal reports only later changes, so the current state is applied by hand; with
    // hasState_ still false it counts as neither an unlock nor a lock.
    applyVaultState(controller.state());
}

void RecoveryScreenModel::applyVaultState(const VaultState& state) {
    // Only a change to Unlocked counts as this screen's success; a screen opened on an
    // unlocked vault has nothing to report.
    const bool becameUnlocked = hasState_ && state_.kind != VaultState::Kind::Unlocked &&
                                state.kind == VaultState::Kind::Unlocked;
    // A lock ends an unlocked vault, or an unlock still under way.
    const bool becameLocked =
        hasState_ &&
        (state_.kind == VaultState::Kind::Unlocked || state_.kind == VaultState::Kind::Working) &&
        isLockedKind(state.kind);
    // Stored only after both comparisons, which need the previous state. With Locked, Working,
    // Unlocked, the last step sets becameUnlocked; Working to Locked sets becameLocked; Working to
    // VaultError sets neither, so the typed phrases stay for another try.
    state_ = state;
    hasState_ = true;
    if (becameUnlocked || becameLocked) forgetSecrets();
    emit vaultStateChanged();
    emit messagesChanged();
    emit recoverAnswersEnabledChanged();
    // The ending comes last, once the secrets are gone and the views have been told of the new
    // state.
    if (!becameUnlocked) return;
    if (isPage()) {
        emit closeRequested();
    } else if (services_.showSuccessNotice) {
        services_.showSuccessNotice(qs(texts::kRecoveredNotice));
    }
}

QString RecoveryScreenModel::shownError() const {
    // The vault's error hides the screen's own messages and lasts until another state arrives;
    // switching tabs does not clear it.
    if (state_.kind == VaultState::Kind::VaultError) return QString::fromStdString(state_.message);
    return mnemonicError_.isEmpty() ? questions_.errorText() : mnemonicError_;
}

QString RecoveryScreenModel::infoText() const {
    return questions_.infoText();
}

bool RecoveryScreenModel::recoverAnswersEnabled() const {
    // Depends on two sources, so the change signal is sent both from applyVaultState and from the
    // procedure's recoveringChanged.
    return !loading() && !questions_.recovering();
}

QString RecoveryScreenModel::barTitle() const {
    return qs(texts::kPageBarTitle);
}

QString RecoveryScreenModel::title() const {
    return qs(isPage() ? texts::kPageTitle : texts::kViewTitle);
}

QString RecoveryScreenModel::description() const {
    if (questionsMode_) return qs(texts::kQuestionsDescription);
    return qs(isPage() ? texts::kPagePhrasesDescription : texts::kViewPhrasesDescription);
}

QString RecoveryScreenModel::phrasesTabLabel() const {
    return qs(texts::kPhrasesTab);
}

QString RecoveryScreenModel::questionsTabLabel() const {
    return qs(texts::kQuestionsTab);
}

QStringList RecoveryScreenModel::mnemonicLabels() const {
    const QString prefix =
        qs(isPage() ? texts::kPageMnemonicLabelPrefix : texts::kViewMnemonicLabelPrefix);
    return {prefix + "1", prefix + "2"};
}

QStringList RecoveryScreenModel::mnemonicHints() const {
    if (isPage()) return {qs(texts::kPageFirstMnemonicHint), qs(texts::kPageSecondMnemonicHint)};
    const QString prefix = qs(texts::kViewMnemonicHintPrefix);
    return {prefix + "1", prefix + "2"};
}

QString RecoveryScreenModel::pasteLabel() const {
    return qs(texts::kPagePasteButton);
}

QString RecoveryScreenModel::submitLabel() const {
    return qs(isPage() ? texts::kPageSubmitButton : texts::kViewSubmitButton);
}

void RecoveryScreenModel::showPhrasesTab() {
    switchTab(false);
}

void RecoveryScreenModel::showQuestionsTab() {
    switchTab(true);
}

void RecoveryScreenModel::switchTab(bool questionsMode) {
    // Either press clears the screen's messages; step, pending code and typed text stay.
    mnemonicError_.clear();
    questions_.clearMessages();
    emit messagesChanged();
    // Pressing the tab already shown clears messages but must not announce a mode change.
    if (questionsMode == questionsMode_) return;
    questionsMode_ = questionsMode;
    emit questionsModeChanged();
}

void RecoveryScreenModel::setMnemonic(int slot, const QString& text) {
    // Unchanged text returns early, so a field that writes its own value back starts no signal
    // loop.
    if (slot < 0 || slot >= kMnemonicSlots || mnemonics_[slot] == text) return;
    if (!mnemonicFieldsEnabled()) return;
    // Assignment alone would release the old characters without overwriting them.
    wipe(mnemonics_[slot]);
    mnemonics_[slot] = text;
    emit mnemonicsChanged();
}

void RecoveryScreenModel::paste(int slot) {
    if (slot < 0 || slot >= kMnemonicSlots || !pasteEnabled() || !services_.readClipboard) return;
    const std::optional<QString> text = services_.readClipboard();
    if (!text || text->isEmpty()) return;
    wipe(mnemonics_[slot]);
    mnemonics_[slot] = *text;
    emit mnemonicsChanged();
}

void RecoveryScreenModel::submitMnemonics() {
    if (loading()) return;
    std::vector<SecretString> normalised;
    for (const QString& field : mnemonics_)
        normalised.push_back(normalizeMnemonic(secretUtf8(field)));
    // Tested after normalising, so what counts is the cleaned phrase and not the raw field.
    if (normalised[0].empty() || normalised[1].empty()) {
        setOwnError(qs(texts::kEnterTwoMnemonics));
        return;
    }
    // Clears earlier refusals on both tabs before the event starts a new attempt.
    setOwnError(QString());
    services_.sendVaultEvent(vaultevent::RecoverWithMnemonics{std::move(normalised)});
}

void RecoveryScreenModel::chooseVaultFolder(const QUrl& folder) {
    if (folder.isLocalFile()) questions_.setVaultPath(folder.toLocalFile());
}

void RecoveryScreenModel::recoverWithAnswers() {
    if (loading()) return;
    questions_.recoverAndUnlock();
}

void RecoveryScreenModel::goBack() {
    services_.sendVaultEvent(vaultevent::CheckVaultStatus{});
    emit closeRequested();
}

void RecoveryScreenModel::forgetSecrets() {
    wipe(mnemonics_);
    // Restores two empty slots after the wipe, since setMnemonic, paste and submitMnemonics index
    // the list without checking its size.
    mnemonics_ = QStringList{QString(), QString()};
    emit mnemonicsChanged();
    questions_.restart();
}

void RecoveryScreenModel::setOwnError(const QString& error) {
    // The procedure's messages go first, leaving the mnemonic tab as the only source of the
    // screen's own error.
    questions_.clearMessages();
    mnemonicError_ = error;
    emit messagesChanged();
}

}  // namespace quillvex
