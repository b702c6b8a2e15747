#pragma once

#include <string>

#include "platform/windows/WindowsNativeHost.h"

namespace quillvex {

/// The two Windows shell services behind the "quillvex/winfsp" channel. Windows only.
class WindowsShellFacilities {
  public:
    /// GetDiskFreeSpaceEx on the folder: the volume's size and the bytes available to this
    /// user (quotas included), which is what a write through the drive can still use.
    /// Throws std::runtime_error with the system's message on failure.
    static VolumeSpace volumeSpace(const std::string& location);
    /// Tells Explorer that drives and associations changed, so a drive mapped or removed a
    /// moment ago shows up (or goes) without the user pressing F5.
    static void refreshShell();
};

}  // namespace quillvex
