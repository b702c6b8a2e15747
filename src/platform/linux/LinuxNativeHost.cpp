/*
 * Answers host calls by matching channel and method together; a pair it does not know throws
 * NativeHostError. Disk space is read with statvfs and converted from blocks to bytes.
 */
#include "platform/linux/LinuxNativeHost.h"

#ifndef _WIN32
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace quillvex {

nlohmann::json LinuxNativeHost::invokeMethod(std::string_view channel, std::string_view method,
                                             const nlohmann::json& argument) {
    if (channel == kWinFspChannel && method == kGetDiskSpace) return diskSpace(argument);
    // Null is a normal answer, so callers see a success and not a missing handler.
    if (channel == kWinFspChannel && method == kRefreshShell) return nullptr;
    throw NativeHostError("No implementation found for method " + std::string(method) +
                          " on channel " + std::string(channel));
}

nlohmann::json LinuxNativeHost::diskSpace(const nlohmann::json& location) {
    if (!location.is_string()) throw NativeHostError("getDiskSpace needs a location text");
    const auto path = location.get<std::string>();
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        throw NativeHostError("Cannot read the disk space of " + path + ": " +
                              std::strerror(errno));
    }
    // f_bavail, not f_bfree: the blocks reserved for root are not space the vault can use.
    const auto unit = static_cast<std::uint64_t>(info.f_frsize ? info.f_frsize : info.f_bsize);
    // Block counts are in units of f_frsize, or of f_bsize where that is zero: 1000 blocks of 4096
    // give 4096000 bytes. Widening before the multiplication keeps it in 64 bits.
    return {{"total", static_cast<std::uint64_t>(info.f_blocks) * unit},
            {"free", static_cast<std::uint64_t>(info.f_bavail) * unit}};
}

std::shared_ptr<NativeHost> makeNativeHost() {
    return std::make_shared<LinuxNativeHost>();
}

}  // namespace quillvex

#endif
