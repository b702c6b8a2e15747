/*
 * Asks the operating system for the running program's own path and returns the folder part,
 * through GetModuleFileNameW on Windows and the /proc/self/exe link elsewhere.
 */
#include "platform/ExecutableDirectory.h"

#include <stdexcept>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quillvex {

std::filesystem::path executableDirectory() {
#ifdef _WIN32
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) throw std::runtime_error("Cannot locate the executable");
        // A length equal to the buffer size means the path was cut short, so only a smaller one is
        // accepted; otherwise the buffer doubles, from 260 to 520 wide characters, and the call is
        // repeated.
        if (length < buffer.size()) {
            return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::runtime_error("Cannot locate the executable: " + error.message());
    return executable.parent_path();
#endif
}

}  // namespace quillvex
