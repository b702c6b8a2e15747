/*
 * Connects window events, tray events and the minimize-to-tray preference to actions on the main
 * window. start subscribes to the window, sets up the tray and then reads the preference; stop,
 * which the destructor also calls, removes the handlers. Closing and minimising both consult
 * hidesToTray, which combines the preference with the tray's readiness, while tray events lead to
 * showing, locking or quitting.
 */
#include "shell/ui/WindowTrayHandler.h"

#include <exception>

#include "shell/ui/NoticeCenter.h"
#include "shell/ui/ShellTexts.h"

namespace quillvex {

WindowTrayHandler::WindowTrayHandler(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

WindowTrayHandler::~WindowTrayHandler() {
    // The handlers capture this, so they must be dropped before the object goes away.
    stop();
}

std::vector<TrayMenuItem> WindowTrayHandler::trayMenu() {
    namespace t = shelltexts;
    // The empty braces make an item with an empty key, which is the separator before Quit.
    return {{t::kTrayOpenKey, t::kTrayOpenLabel},
            {t::kTrayLockKey, t::kTrayLockLabel},
            {},
            {t::kTrayQuitKey, t::kTrayQuitLabel}};
}

void WindowTrayHandler::start() {
    services_.window->setEvents({[this] { closeAction(); }, [this] { onMinimized(); },
                                 [this] { emit maximizedChanged(); }});
    setUpTray();
    reloadMinimizeToTray();
}

void WindowTrayHandler::stop() {
    services_.window->setEvents({});
    if (trayReady_ && services_.tray) services_.tray->setEventHandler({});
}

void WindowTrayHandler::setUpTray() {
    try {
        // Thrown to reach the catch below, so a missing tray and a failing one are logged the same
        // way and start carries on.
        if (!services_.tray) throw std::runtime_error("no system tray facility on this platform");
        services_.tray->setIcon(services_.iconFile);
        services_.tray->setMenu(trayMenu());
        services_.tray->setEventHandler([this](const TrayEvent& event) { onTrayEvent(event); });
        // Set only after icon, menu and handler are all in place; a throw earlier leaves it false
        // and the window is never hidden.
        trayReady_ = true;
        emit trayReadyChanged();
    } catch (const std::exception& error) {
        if (services_.log)
            services_.log(shelltexts::kTrayFailurePrefix + std::string(error.what()));
    }
}

void WindowTrayHandler::reloadMinimizeToTray() {
    bool value = minimizeToTray_;
    try {
        // value_or covers an absent preference only; a throw skips the assignment, so value keeps
        // the current setting.
        value = services_.readMinimizeToTray().value_or(true);
    } catch (const std::exception&) {
        // An unreadable preference keeps the copy as it was.
    }
    if (value == minimizeToTray_) return;
    minimizeToTray_ = value;
    emit minimizeToTrayChanged();
}

void WindowTrayHandler::closeAction() {
    WindowManager& window = *services_.window;
    // With prevent-close off, as quit leaves it, a close request needs no decision here.
    if (!window.isPreventClose()) return;
    if (hidesToTray()) {
        window.hide();
    } else if (minimizeToTray_) {
        // Reached when the preference is on but the tray is not ready: the window stays reachable
        // from the taskbar.
        window.minimize();
    } else {
        quit();
    }
}

void WindowTrayHandler::onMinimized() {
    if (hidesToTray()) services_.window->hide();
}

void WindowTrayHandler::minimize() {
    services_.window->minimize();
}

void WindowTrayHandler::toggleMaximize() {
    WindowManager& window = *services_.window;
    if (window.isMaximized()) {
        window.unmaximize();
    } else {
        window.maximize();
    }
    emit maximizedChanged();
}

void WindowTrayHandler::startDrag() {
    if (!services_.window->isFullScreen()) services_.window->startDragging();
}

void WindowTrayHandler::showAndFocus() {
    services_.window->show();
    services_.window->focus();
}

void WindowTrayHandler::quit() {
    // Must come before close, because prevent-close is what turns closing into a request.
    services_.window->setPreventClose(false);
    services_.window->close();
}

void WindowTrayHandler::onTrayEvent(const TrayEvent& event) {
    namespace t = shelltexts;
    switch (event.kind) {
        case TrayEvent::Kind::LeftClick:
            showAndFocus();
            return;
        case TrayEvent::Kind::RightClick:
            // The tray is not checked for null because events come from the handler that setUpTray
            // installs on it.
            services_.tray->popUpMenu();
            return;
        case TrayEvent::Kind::MenuItem:
            break;
    }
    if (event.key == t::kTrayOpenKey) {
        showAndFocus();
    } else if (event.key == t::kTrayLockKey) {
        // Sent whatever the vault's state: locking twice is harmless and the user gets the
        // same confirmation every time.
        services_.lockVault();
        services_.notices->show(QString::fromUtf8(t::kTrayLocked), NoticeCenter::Tone::Error);
    } else if (event.key == t::kTrayQuitKey) {
        quit();
    }
}

bool WindowTrayHandler::maximized() const {
    return services_.window->isMaximized();
}

}  // namespace quillvex
