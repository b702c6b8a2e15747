#pragma once

#include <memory>
#include <stdexcept>
#include <string_view>

namespace quillvex {

/// The operating system's local user verification (Windows Hello on Windows). Every call may
/// block (the prompt waits for the person at the keyboard), so callers keep it off the
/// user-interface thread. Implementations are safe to call from any thread.
class LocalAuthentication {
  public:
    virtual ~LocalAuthentication() = default;

    /// Whether the device supports platform user verification at all (PIN, face, fingerprint).
    virtual bool isDeviceSupported() = 0;
    /// Whether biometric verification can be checked on this device.
    virtual bool canCheckBiometrics() = 0;
    /// Shows the verification prompt with `reason` and answers whether the user was verified.
    /// Any verification method the platform offers is accepted, not biometrics only. A
    /// cancelled prompt answers false; a facility that cannot prompt throws.
    virtual bool authenticate(std::string_view reason) = 0;
};

/// The facility of the platform this program was built for.
std::shared_ptr<LocalAuthentication> makeLocalAuthentication();

}  // namespace quillvex
