#pragma once

#include "platform/RunAtStartupStore.h"

namespace quillvex {

/// The Run key of the current user (kHive, kRunKey): one string value (REG_SZ) per program,
/// its data the full path of the executable without quotes and without arguments. The key is
/// opened with full access.
class RegistryRunAtStartupStore : public RunAtStartupStore {
  public:
    static constexpr const char* kHive = "HKEY_CURRENT_USER";
    static constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

    std::optional<std::string> command(std::string_view name) override;
    void write(std::string_view name, std::string_view program) override;
    void remove(std::string_view name) override;
};

}  // namespace quillvex
