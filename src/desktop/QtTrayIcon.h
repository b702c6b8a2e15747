#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

#include "shell/ui/TrayIcon.h"

namespace quillvex {

/// The tray icon over Qt's system tray (StatusNotifierItem or XEmbed on Linux, the
/// notification area on Windows). The menu is popped up by the application on a right click,
/// not by the platform, so the handler decides what each click does.
class QtTrayIcon : public QObject, public TrayIcon {
    Q_OBJECT

  public:
    explicit QtTrayIcon(QObject* parent = nullptr);
    ~QtTrayIcon() override;

    /// Throws when the desktop has no tray or the file is no usable icon.
    void setIcon(const std::filesystem::path& iconFile) override;
    void setMenu(const std::vector<TrayMenuItem>& items) override;
    void popUpMenu() override;
    void setEventHandler(std::function<void(const TrayEvent&)> handler) override;

  private:
    void deliver(const TrayEvent& event);

    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QMenu> menu_;
    std::function<void(const TrayEvent&)> handler_;
};

}  // namespace quillvex
