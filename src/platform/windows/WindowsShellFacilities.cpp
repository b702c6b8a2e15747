#include "platform/windows/WindowsShellFacilities.h"

#ifdef _WIN32
// clang-format off: windows.h first, the headers after it rely on its definitions.
#include <windows.h>
// clang-format on
#include <shlobj.h>

#include <stdexcept>

#include "platform/windows/WindowsText.h"

namespace quillvex {

VolumeSpace WindowsShellFacilities::volumeSpace(const std::string& location) {
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExW(WindowsText::wide(location).c_str(), &available, &total, nullptr)) {
        throw std::runtime_error(WindowsText::systemMessage(
            "Cannot read the disk space of " + location, GetLastError()));
    }
    return {total.QuadPart, available.QuadPart};
}

void WindowsShellFacilities::refreshShell() {
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST | SHCNF_FLUSH, nullptr, nullptr);
}

}  // namespace quillvex

#endif  // _WIN32
