/*
 * Turns a click on the check box into at most two blocking questions, asked one after the other
 * off the user-interface thread: whether there is hardware, and whether the user verifies. The
 * answers come back through GuardedSteps, which drops them once the tile is gone. Each outcome
 * ends in setFlag, the single writer of the flag.
 */
#include "biometrics/ui/FingerprintTileModel.h"

#include "biometrics/FingerprintFactor.h"
#include "biometrics/ui/BiometricTexts.h"
#include "biometrics/ui/QtStepScheduler.h"
#include "platform/LocalAuthentication.h"

namespace quillvex {

FingerprintTileModel::FingerprintTileModel(std::shared_ptr<FingerprintFactor> factor,
                                           std::shared_ptr<StepScheduler> scheduler,
                                           QObject* parent)
    : QObject(parent), factor_(std::move(factor)), steps_(std::move(scheduler)) {}

FingerprintTileModel* FingerprintTileModel::createForApplication(QObject* parent) {
    return new FingerprintTileModel(std::make_shared<FingerprintFactor>(makeLocalAuthentication()),
                                    std::make_shared<QtStepScheduler>(), parent);
}

void FingerprintTileModel::setChecked(bool checked) {
    if (!checked) return setFlag(false);
    // Availability first; a verification prompt only where there is something to verify with.
    steps_.offUiThread(
        [factor = factor_] { return factor->isHardwareAvailable(); },
        [this](Outcome<bool> outcome) { hardwareAnswered(outcome.ok() && *outcome.value); });
}

void FingerprintTileModel::hardwareAnswered(bool available) {
    if (!available) {
        setFlag(true);
        emit notice(QString::fromUtf8(biometricTexts::kFingerprintSimulated));
        return;
    }
    // The work holds its own share of the factor, so a prompt still open keeps it alive after the
    // tile is gone; `this` is touched only in the guarded answer.
    steps_.offUiThread(
        [factor = factor_] { return factor->verifyUser(); },
        [this](Outcome<bool> outcome) {
            // An error leaves no value, so ok() must be tested first.
            const bool verified = outcome.ok() && *outcome.value;
            setFlag(verified);
            if (verified) {
                emit notice(QString::fromUtf8(biometricTexts::kFingerprintValidated));
            }
        });
}

void FingerprintTileModel::setFlag(bool value) {
    checked_ = value;
    emit checkedChanged();
}

}  // namespace quillvex
