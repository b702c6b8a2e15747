#pragma once

#include <filesystem>

#include "platform/RunAtStartupStore.h"

namespace quillvex {

/// Autostart entries of the XDG desktops: one desktop entry per name, `<name>.desktop` in the
/// user's autostart folder, whose Exec key is the command the session starts at log-on.
class XdgAutostartStore : public RunAtStartupStore {
  public:
    explicit XdgAutostartStore(std::filesystem::path directory);

    /// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
    static std::filesystem::path defaultDirectory();

    std::optional<std::string> command(std::string_view name) override;
    void write(std::string_view name, std::string_view program) override;
    void remove(std::string_view name) override;

    std::filesystem::path entryPath(std::string_view name) const;

  private:
    std::filesystem::path directory_;
};

}  // namespace quillvex
