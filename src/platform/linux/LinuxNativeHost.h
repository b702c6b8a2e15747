#pragma once

#include "platform/NativeHost.h"

namespace quillvex {

/// The Linux host: "getDiskSpace" reports the size and the space available to the user of
/// the file system holding the location (statvfs); "refreshShell" has nothing to refresh.
/// There is no Windows Hello, so "authenticate" has no handler and fails like a host without
/// one, which sends callers down their failure path.
class LinuxNativeHost : public NativeHost {
  public:
    nlohmann::json invokeMethod(std::string_view channel, std::string_view method,
                                const nlohmann::json& argument = nullptr) override;

  private:
    static nlohmann::json diskSpace(const nlohmann::json& location);
};

}  // namespace quillvex
