#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "biometrics/LogSink.h"
#include "shell/ui/TrayIcon.h"
#include "shell/ui/WindowManager.h"

namespace quillvex {

class NoticeCenter;

/// The main window's reactions to its caption buttons, window events and tray icon: closing
/// and minimising hide the window to the tray when minimize-to-tray is on, the tray brings it
/// back, locks the vault or quits. Keeps its own copy of `minimize_to_tray`, read at start
/// and whenever the settings screen is left by its own buttons.
///
/// Without a working tray nothing could bring a hidden window back, so the window is then
/// minimised instead of hidden.
class WindowTrayHandler : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool maximized READ maximized NOTIFY maximizedChanged)
    Q_PROPERTY(bool minimizeToTray READ minimizeToTray NOTIFY minimizeToTrayChanged)
    Q_PROPERTY(bool trayReady READ trayReady NOTIFY trayReadyChanged)

  public:
    struct Services {
        WindowManager* window = nullptr;
        /// None where the platform offers no tray at all.
        std::shared_ptr<TrayIcon> tray;
        std::filesystem::path iconFile;
        /// Sends LockVault to the vault controller.
        std::function<void()> lockVault;
        NoticeCenter* notices = nullptr;
        /// The stored `minimize_to_tray`: none when absent; throws when it cannot be read.
        std::function<std::optional<bool>()> readMinimizeToTray;
        LogSink log;
    };

    explicit WindowTrayHandler(Services services, QObject* parent = nullptr);
    ~WindowTrayHandler() override;

    /// The tray menu: open, lock, a separator, quit.
    static std::vector<TrayMenuItem> trayMenu();

    /// Subscribes to window events, sets up the tray (a failure is logged, not raised) and
    /// reads the preference.
    void start();
    /// Drops both subscriptions.
    void stop();
    /// Re-reads `minimize_to_tray` (absent counts as true; a failure keeps the copy).
    Q_INVOKABLE void reloadMinimizeToTray();

    /// The close button, Alt+F4 or the taskbar: hide, or quit when minimize-to-tray is off.
    Q_INVOKABLE void closeAction();
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void toggleMaximize();
    /// A press in the title area; nothing in full screen.
    Q_INVOKABLE void startDrag();
    Q_INVOKABLE void showAndFocus();
    /// Switches prevent-close off and closes the window, ending the application; the vault is
    /// neither locked nor unmounted.
    Q_INVOKABLE void quit();

    /// The window reported that it was minimised.
    void onMinimized();
    void onTrayEvent(const TrayEvent& event);

    bool maximized() const;
    bool minimizeToTray() const { return minimizeToTray_; }
    bool trayReady() const { return trayReady_; }

  signals:
    void maximizedChanged();
    void minimizeToTrayChanged();
    void trayReadyChanged();

  private:
    void setUpTray();
    /// Hiding leaves the window reachable only through the tray.
    bool hidesToTray() const { return minimizeToTray_ && trayReady_; }

    Services services_;
    bool minimizeToTray_ = true;
    bool trayReady_ = false;
};

}  // namespace quillvex
