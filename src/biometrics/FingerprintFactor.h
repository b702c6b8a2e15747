#pragma once

#include <memory>
#include <string_view>

#include "biometrics/LogSink.h"
#include "platform/LocalAuthentication.h"

namespace quillvex {

/// The text of the verification prompt.
inline constexpr std::string_view FINGERPRINT_REASON =
    "Scan fingerprint to validate SSS factor share";

/// The fingerprint factor: a presence check by the operating system, which only answers yes
/// or no. Both calls may block on the platform and never throw.
class FingerprintFactor {
  public:
    explicit FingerprintFactor(std::shared_ptr<LocalAuthentication> authentication,
                               LogSink log = standardOutputLog());

    /// True when the device supports platform user verification or, failing that, can check
    /// biometrics. A query that fails counts as no hardware, silently: the caller's "hardware
    /// unavailable" road is the answer.
    bool isHardwareAvailable() const;

    /// Asks the platform to verify the user with FINGERPRINT_REASON as the prompt. An error is
    /// logged and answers false.
    bool verifyUser() const;

  private:
    std::shared_ptr<LocalAuthentication> authentication_;
    LogSink log_;
};

/// Whether this machine can check a fingerprint; without a sensor the factor is simulated and
/// adds nothing. Windows answers through Windows Hello at the unlock, so it counts as able.
bool hasFingerprintSensor();

/// The level a new vault starts with: every factor where a fingerprint can be checked, the
/// password alone where the fingerprint would only be simulated.
int defaultVaultLevel();

}  // namespace quillvex
