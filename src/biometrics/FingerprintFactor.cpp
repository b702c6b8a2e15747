/*
 * Wraps the platform's user verification so that an exception becomes a plain no, and picks a new
 * vault's level from the sensor answer.
 */
#include "biometrics/FingerprintFactor.h"

#include <exception>
#include <string>

namespace quillvex {

FingerprintFactor::FingerprintFactor(std::shared_ptr<LocalAuthentication> authentication,
                                     LogSink log)
    : authentication_(std::move(authentication)), log_(std::move(log)) {}

bool FingerprintFactor::isHardwareAvailable() const {
    try {
        // If the first query throws, the second is not tried and the answer is false.
        return authentication_->isDeviceSupported() || authentication_->canCheckBiometrics();
    } catch (...) {
        return false;
    }
}

bool FingerprintFactor::verifyUser() const {
    try {
        return authentication_->authenticate(FINGERPRINT_REASON);
    } catch (const std::exception& error) {
        if (log_) log_(std::string("Biometric authentication error: ") + error.what());
    } catch (...) {
        if (log_) log_("Biometric authentication error: unknown error");
    }
    return false;
}

bool hasFingerprintSensor() {
#ifdef _WIN32
    // Answered without asking the platform, so defaultVaultLevel gives 4 on Windows.
    return true;
#else
    // Builds a new factor and asks the platform again on each call; nothing is cached.
    return FingerprintFactor(makeLocalAuthentication()).isHardwareAvailable();
#endif
}

int defaultVaultLevel() {
    return hasFingerprintSensor() ? 4 : 1;
}

}  // namespace quillvex
