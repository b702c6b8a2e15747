#pragma once

#include "platform/LocalAuthentication.h"

namespace quillvex {

/// Linux desktops offer no Windows Hello equivalent the application can rely on, so both
/// queries answer false and callers take their "hardware unavailable" road. A prompt is never
/// shown: asking for one is an error the caller reports.
class LinuxLocalAuthentication : public LocalAuthentication {
  public:
    bool isDeviceSupported() override { return false; }
    bool canCheckBiometrics() override { return false; }
    bool authenticate(std::string_view reason) override;
};

}  // namespace quillvex
