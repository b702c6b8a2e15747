#pragma once

#include <memory>

#include "platform/HardwareProbe.h"
#include "platform/LocalAuthentication.h"

namespace quillvex {

/// A fingerprint reader or any other device of the platform's user verification: present
/// when biometrics can be checked or, failing that, when the device supports local
/// authentication at all. The second query is asked only when the first answers no.
class FingerprintHardwareProbe : public HardwareProbe {
  public:
    explicit FingerprintHardwareProbe(std::shared_ptr<LocalAuthentication> authentication);

    bool present() override;

  private:
    std::shared_ptr<LocalAuthentication> authentication_;
};

}  // namespace quillvex
