#pragma once

#include "platform/LocalAuthentication.h"

namespace quillvex {

/// Windows Hello through the user-consent verifier (Windows.Security.Credentials.UI).
/// Availability: the verifier answers "Available" when a PIN, face or fingerprint is set up;
/// Windows Hello offers no separate biometrics-only query, so both queries ask the same.
/// The prompt is parented to the window in the foreground (ours, when the user just clicked),
/// so it opens over the application instead of behind it.
///
/// Needs the C++/WinRT headers of the Windows SDK, which the MinGW cross check lacks; the
/// file is kept this small for that reason.
class WindowsLocalAuthentication : public LocalAuthentication {
  public:
    bool isDeviceSupported() override;
    bool canCheckBiometrics() override;
    bool authenticate(std::string_view reason) override;
};

}  // namespace quillvex
