/*
 * Turns one password entry into one unlock request and waits for the vault's answer to it.
 * resetAlarm sets busy_ and sends the request; applyVaultState, fed by follow, takes the next
 * Unlocked or VaultError as the answer and clears busy_ again. So busy_ both blocks a second
 * request and decides whether incoming states count at all.
 */
#include "shield/ui/AlarmOverlayModel.h"

#include "controller/VaultController.h"
#include "shield/ui/ShieldScreenTexts.h"
#include "ui/QtSecret.h"
#include "ui/QtText.h"

namespace quillvex {

AlarmOverlayModel::AlarmOverlayModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

AlarmOverlayModel::~AlarmOverlayModel() {
    wipe(password_);
}

void AlarmOverlayModel::follow(VaultController& controller) {
    connect(&controller, &VaultController::stateChanged, this,
            [this, &controller] { applyVaultState(controller.state()); });
}

void AlarmOverlayModel::applyVaultState(const VaultState& state) {
    // Only the answer to this screen's own unlock counts: an unlock that was already under
    // way elsewhere when the alarm rose must not clear the alarm without the password.
    if (!busy_) return;
    // Other kinds of state leave busy_ set, so the wait goes on until the vault reports success or
    // failure.
    if (state.kind == VaultState::Kind::Unlocked) {
        setBusy(false);
        services_.resetAlarm();
        services_.showSuccess(qs(shieldscreentexts::kAlarmCleared));
    } else if (state.kind == VaultState::Kind::VaultError) {
        setBusy(false);
        setErrorText(qs(shieldscreentexts::kWrongPassword));
    }
}

void AlarmOverlayModel::resetAlarm() {
    if (busy_) return;
    if (password_.isEmpty()) {
        setErrorText(qs(shieldscreentexts::kEmptyPassword));
        return;
    }
    // Set before the event goes out: an answer that arrived during the call would be ignored while
    // busy_ was still false.
    setBusy(true);
    services_.sendVaultEvent(vaultevent::UnlockWithPassword{secretUtf8(password_)});
}

void AlarmOverlayModel::setPassword(const QString& password) {
    if (password == password_) return;
    // The old text is wiped while password_ still refers to it; after the assignment there would
    // be no way to reach it.
    wipe(password_);
    password_ = password;
    emit passwordChanged();
}

void AlarmOverlayModel::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit busyChanged();
}

void AlarmOverlayModel::setErrorText(const QString& text) {
    if (text == errorText_) return;
    errorText_ = text;
    emit errorTextChanged();
}

QVariantMap AlarmOverlayModel::texts() const {
    namespace t = shieldscreentexts;
    return {{"title", qs(t::kAlarmTitle)},
            {"summary", qs(t::kAlarmSummary)},
            {"detectionDetails", qs(t::kDetectionDetails)},
            {"detectionExplanation", qs(t::kDetectionExplanation)},
            {"actionsTaken", qs(t::kActionsTaken)},
            {"passwordPrompt", qs(t::kPasswordPrompt)},
            {"passwordHint", qs(t::kPasswordHint)},
            {"resetButton", qs(t::kResetButton)}};
}

}  // namespace quillvex
