/*
 * Puts together the scanner from three probes, passed in the order fingerprint, camera,
 * microphone; the platform the build targets decides which microphone probe is compiled in.
 */
#include "desktop/DesktopHardwareScanner.h"

#include "desktop/QtMediaHardwareProbe.h"
#include "platform/FingerprintHardwareProbe.h"
#include "platform/LocalAuthentication.h"

#ifdef _WIN32
#include "platform/windows/WindowsHardwareCommandRunner.h"
#include "platform/windows/WindowsMicrophoneHardwareProbe.h"
#endif

namespace quillvex {

std::shared_ptr<HardwareScanner> makeDesktopHardwareScanner() {
    using Device = QtMediaHardwareProbe::Device;
#ifdef _WIN32
    // The two branches give `microphone` different pointer types, so it may only be used in ways
    // that suit both, such as the move below.
    auto microphone = std::make_shared<WindowsMicrophoneHardwareProbe>(
        std::make_shared<WindowsHardwareCommandRunner>());
#else
    auto microphone = std::make_shared<QtMediaHardwareProbe>(Device::AudioInput);
#endif
    return std::make_shared<HardwareScanner>(
        std::make_shared<FingerprintHardwareProbe>(makeLocalAuthentication()),
        std::make_shared<QtMediaHardwareProbe>(Device::Camera), std::move(microphone));
}

}  // namespace quillvex
