#pragma once

#include <memory>

#include "platform/HardwareProbe.h"

namespace quillvex {

/// What one hardware scan found.
struct HardwareScanResult {
    bool fingerprint = false;
    bool camera = false;
    bool microphone = false;

    bool operator==(const HardwareScanResult&) const = default;
};

/// The diagnostics of the biometric factors' hardware: a fingerprint reader (or another
/// device of the platform's user verification), a camera and a microphone, asked one after
/// another. A probe that fails or is missing reads as "not detected" and the next one is
/// still asked; the scan only reports, so nothing else depends on its answers.
class HardwareScanner {
  public:
    HardwareScanner(std::shared_ptr<HardwareProbe> fingerprint,
                    std::shared_ptr<HardwareProbe> camera,
                    std::shared_ptr<HardwareProbe> microphone);

    /// Blocking; never throws.
    HardwareScanResult scan() const;

  private:
    std::shared_ptr<HardwareProbe> fingerprint_;
    std::shared_ptr<HardwareProbe> camera_;
    std::shared_ptr<HardwareProbe> microphone_;
};

}  // namespace quillvex
