/*
 * Answers from the shared LocalAuthentication, which must not be null; what its queries throw
 * passes on to the caller.
 */
#include "platform/FingerprintHardwareProbe.h"

namespace quillvex {

FingerprintHardwareProbe::FingerprintHardwareProbe(
    std::shared_ptr<LocalAuthentication> authentication)
    : authentication_(std::move(authentication)) {}

bool FingerprintHardwareProbe::present() {
    return authentication_->canCheckBiometrics() || authentication_->isDeviceSupported();
}

}  // namespace quillvex
