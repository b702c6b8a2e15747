/*
 * Answers calls that arrive as a channel name, a method name and a JSON argument by passing them
 * to the facilities handed in at construction. invokeMethod picks the handler by the exact channel
 * and method together. Results go back as JSON, and a std::exception from a facility leaves as
 * NativeHostError, so callers can catch one type. On Windows, makeNativeHost wires in the real
 * facilities.
 */
#include "platform/windows/WindowsNativeHost.h"

#include <exception>

#ifdef _WIN32
#include "platform/windows/WindowsLocalAuthentication.h"
#include "platform/windows/WindowsShellFacilities.h"
#endif

namespace quillvex {

WindowsNativeHost::WindowsNativeHost(Facilities facilities) : facilities_(std::move(facilities)) {}

nlohmann::json WindowsNativeHost::invokeMethod(std::string_view channel, std::string_view method,
                                               const nlohmann::json& argument) {
    if (channel == kWinFspChannel && method == kGetDiskSpace) return diskSpace(argument);
    if (channel == kWinFspChannel && method == kRefreshShell) {
        // Nothing waits on Explorer redrawing; a failure to ask it is the caller's to ignore.
        try {
            facilities_.refreshShell();
        } catch (const std::exception& error) {
            throw NativeHostError(std::string("refreshShell failed: ") + error.what());
        }
        // The refresh has no result to report, so success is a JSON null.
        return nullptr;
    }
    if (channel == kWindowsHelloChannel && method == kAuthenticate) return authenticate();
    // A known method name on the wrong channel also ends here, since both must match.
    throw NativeHostError("No implementation found for method " + std::string(method) +
                          " on channel " + std::string(channel));
}

nlohmann::json WindowsNativeHost::diskSpace(const nlohmann::json& location) {
    // The type is tested first because get_ref throws nlohmann's own error on a non-string. The
    // default null argument is refused here as well.
    if (!location.is_string() || location.get_ref<const std::string&>().empty()) {
        throw NativeHostError("getDiskSpace needs a location text");
    }
    try {
        const VolumeSpace space = facilities_.volumeSpace(location.get<std::string>());
        return {{"total", space.total}, {"free", space.free}};
    } catch (const std::exception& error) {
        throw NativeHostError(error.what());
    }
}

nlohmann::json WindowsNativeHost::authenticate() {
    try {
        return facilities_.authentication->authenticate(kAuthenticateReason);
    } catch (const std::exception& error) {
        throw NativeHostError(std::string("Windows Hello: ") + error.what());
    }
}

#ifdef _WIN32
std::shared_ptr<NativeHost> makeNativeHost() {
    return std::make_shared<WindowsNativeHost>(WindowsNativeHost::Facilities{
        &WindowsShellFacilities::volumeSpace, &WindowsShellFacilities::refreshShell,
        std::make_shared<WindowsLocalAuthentication>()});
}
#endif

}  // namespace quillvex
