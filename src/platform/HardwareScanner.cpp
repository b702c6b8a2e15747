/*
 * Turns three optional probes into one plain result: scan() puts each through ask(), which reduces
 * a missing probe, a negative answer and an exception alike to false.
 */
#include "platform/HardwareScanner.h"

namespace quillvex {
namespace {

// Every exception must be caught here: one that got past noexcept would end the program instead of
// letting scan() continue.
bool ask(HardwareProbe* probe) noexcept {
    if (probe == nullptr) return false;
    try {
        return probe->present();
    } catch (...) {
        // Diagnostics report presence only; why a device could not be asked is not shown.
        return false;
    }
}

}  // namespace

HardwareScanner::HardwareScanner(std::shared_ptr<HardwareProbe> fingerprint,
                                 std::shared_ptr<HardwareProbe> camera,
                                 std::shared_ptr<HardwareProbe> microphone)
    : fingerprint_(std::move(fingerprint)),
      camera_(std::move(camera)),
      microphone_(std::move(microphone)) {}

HardwareScanResult HardwareScanner::scan() const {
    HardwareScanResult result;
    result.fingerprint = ask(fingerprint_.get());
    result.camera = ask(camera_.get());
    result.microphone = ask(microphone_.get());
    return result;
}

}  // namespace quillvex
