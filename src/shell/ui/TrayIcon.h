#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quillvex {

/// One entry of the tray menu; an empty key is a separator.
struct TrayMenuItem {
    std::string key;
    std::string label;

    bool isSeparator() const { return key.empty(); }
    bool operator==(const TrayMenuItem&) const = default;
};

/// Something the user did with the tray icon.
struct TrayEvent {
    enum class Kind { LeftClick, RightClick, MenuItem };

    Kind kind = Kind::LeftClick;
    /// MenuItem: the chosen item's key.
    std::string key;
};

/// The icon of the application in the notification area. Setting it up throws
/// std::runtime_error when the desktop has no tray or the icon cannot be used.
class TrayIcon {
  public:
    virtual ~TrayIcon() = default;

    virtual void setIcon(const std::filesystem::path& iconFile) = 0;
    virtual void setMenu(const std::vector<TrayMenuItem>& items) = 0;
    virtual void popUpMenu() = 0;
    /// Replaces the event handler; an empty one drops the subscription.
    virtual void setEventHandler(std::function<void(const TrayEvent&)> handler) = 0;
};

}  // namespace quillvex
