#pragma once

#include <memory>

#include "platform/HardwareScanner.h"

namespace quillvex {

/// The hardware scan of the desktop application: the fingerprint row from the platform's
/// local authentication, the camera from Qt Multimedia, the microphone from PowerShell's
/// list of audio end points on Windows and from Qt Multimedia's audio inputs elsewhere.
std::shared_ptr<HardwareScanner> makeDesktopHardwareScanner();

}  // namespace quillvex
