#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/LocalAuthentication.h"
#include "platform/NativeHost.h"

namespace quillvex {

/// Size of the volume holding a folder, and the part of it this user may still fill.
struct VolumeSpace {
    std::uint64_t total = 0;
    std::uint64_t free = 0;
};

/// The Windows host of the two channels: "getDiskSpace" and "refreshShell" on
/// "quillvex/winfsp", "authenticate" on "quillvex/windows_hello". The host itself checks the
/// shape of each request and turns the facilities' failures into NativeHostError; the
/// facilities (the volume query, the Explorer refresh, Windows Hello) are handed in, so the
/// request handling is the same code everywhere and only they touch Windows.
class WindowsNativeHost : public NativeHost {
  public:
    struct Facilities {
        /// Throws std::runtime_error when the location cannot be resolved to a volume.
        std::function<VolumeSpace(const std::string& location)> volumeSpace;
        std::function<void()> refreshShell;
        std::shared_ptr<LocalAuthentication> authentication;
    };

    /// The text of the Windows Hello prompt shown for "authenticate".
    static constexpr const char* kAuthenticateReason = "Verify your identity for Quillvex";

    explicit WindowsNativeHost(Facilities facilities);

    nlohmann::json invokeMethod(std::string_view channel, std::string_view method,
                                const nlohmann::json& argument = nullptr) override;

  private:
    nlohmann::json diskSpace(const nlohmann::json& location);
    nlohmann::json authenticate();

    Facilities facilities_;
};

}  // namespace quillvex
