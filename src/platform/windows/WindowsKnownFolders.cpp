#include "platform/windows/WindowsKnownFolders.h"

#ifdef _WIN32
// clang-format off: windows.h first, the headers after it rely on its definitions.
#include <windows.h>
// clang-format on
#include <knownfolders.h>
#include <shlobj.h>

#include <stdexcept>

#include "platform/windows/WindowsText.h"

namespace quillvex {

std::filesystem::path WindowsKnownFolders::applicationSupport() {
    PWSTR folder = nullptr;
    const HRESULT result =
        SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    // The buffer is the caller's to free whether the call worked or not.
    const std::filesystem::path path = SUCCEEDED(result) ? std::filesystem::path(folder) : "";
    CoTaskMemFree(folder);
    if (FAILED(result)) {
        throw std::runtime_error(WindowsText::systemMessage(
            "Cannot find the application data folder", static_cast<unsigned long>(result)));
    }
    return path / "Quillvex";
}

std::filesystem::path WindowsKnownFolders::temporary() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) {
        throw std::runtime_error(
            WindowsText::systemMessage("Cannot find the temporary folder", GetLastError()));
    }
    return std::filesystem::path(std::wstring(buffer, length));
}

}  // namespace quillvex

#endif  // _WIN32
