#pragma once

// Sets the modification time of a file or a folder, for tests that age what they find.
// std::filesystem::last_write_time does it for both on POSIX, but MinGW's library sets it
// through _wutime, which opens the item as a file: Windows refuses that for a folder
// ("Permission denied"). A handle opened with FILE_FLAG_BACKUP_SEMANTICS takes both.

#include <chrono>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace quillvex::testing {

inline void setModificationTime(const std::filesystem::path& item,
                                std::filesystem::file_time_type time) {
#ifdef _WIN32
    using namespace std::chrono;
    // FILETIME counts 100-nanosecond ticks from 1601-01-01, 11,644,473,600 s before 1970.
    // Converted to ticks before the offset is added: in nanoseconds the sum overflows.
    using Ticks = duration<std::int64_t, std::ratio<1, 10'000'000>>;
    constexpr Ticks kFrom1601To1970 = seconds{11'644'473'600};
    const Ticks ticks =
        duration_cast<Ticks>(file_clock::to_sys(time).time_since_epoch()) + kFrom1601To1970;
    FILETIME modified;
    modified.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks.count()));
    modified.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks.count()) >> 32);
    HANDLE handle = CreateFileW(item.c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot open " + item.string() + " to set its time");
    }
    const bool set = SetFileTime(handle, nullptr, nullptr, &modified) != 0;
    const DWORD error = set ? ERROR_SUCCESS : GetLastError();
    CloseHandle(handle);
    if (!set) {
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "cannot set the time of " + item.string());
    }
#else
    std::filesystem::last_write_time(item, time);
#endif
}

}  // namespace quillvex::testing
