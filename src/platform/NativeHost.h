#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillvex {

/// A request to the native window host failed: no handler for the channel or method, or the
/// handler itself reported an error. Callers decide whether that matters; most ignore it.
class NativeHostError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// The application's window host, reached through named channels. Each request is a method
/// name with at most one argument and gives one answer; both travel as JSON values so the
/// caller, not the channel, checks the shape it relies on.
class NativeHost {
  public:
    static constexpr std::string_view kWinFspChannel = "quillvex/winfsp";
    static constexpr std::string_view kWindowsHelloChannel = "quillvex/windows_hello";
    static constexpr std::string_view kGetDiskSpace = "getDiskSpace";
    static constexpr std::string_view kRefreshShell = "refreshShell";
    static constexpr std::string_view kAuthenticate = "authenticate";

    virtual ~NativeHost() = default;

    /// Sends `method` with `argument` (null for none) on `channel` and blocks for the answer
    /// (null for none). Throws NativeHostError when the host cannot serve the request.
    virtual nlohmann::json invokeMethod(std::string_view channel, std::string_view method,
                                        const nlohmann::json& argument = nullptr) = 0;
};

/// The host of the platform this program was built for.
std::shared_ptr<NativeHost> makeNativeHost();

}  // namespace quillvex
