/*
 * Turns Qt's tray signals into `TrayEvent` values and passes them to a single handler. The icon is
 * created by the first successful `setIcon`, while the menu is built separately and shown only
 * through `popUpMenu`. Events that arrive while no handler is set are dropped.
 */
#include "desktop/QtTrayIcon.h"

#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <stdexcept>

namespace quillvex {

QtTrayIcon::QtTrayIcon(QObject* parent) : QObject(parent) {}

QtTrayIcon::~QtTrayIcon() = default;

// The checks come before `icon_` is touched, so a call that throws leaves the previous icon
// showing.
void QtTrayIcon::setIcon(const std::filesystem::path& iconFile) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        throw std::runtime_error("no system tray is available on this desktop");
    }
    const QString path = QString::fromStdString(iconFile.string());
    if (!QFileInfo::exists(path))
        throw std::runtime_error("icon file not found: " + iconFile.string());
    const QIcon image(path);
    // A QIcon made from a path can be non-null although its file cannot be decoded, so the sizes
    // are checked too.
    if (image.isNull() || image.availableSizes().isEmpty()) {
        throw std::runtime_error("icon file cannot be read: " + iconFile.string());
    }
    // Created and connected once; later calls only swap the image, so a click is not delivered
    // twice.
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        connect(icon_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // Other reasons, such as a double or middle click, are ignored.
                    if (reason == QSystemTrayIcon::Trigger)
                        deliver({TrayEvent::Kind::LeftClick, {}});
                    if (reason == QSystemTrayIcon::Context)
                        deliver({TrayEvent::Kind::RightClick, {}});
                });
    }
    icon_->setIcon(image);
    icon_->show();
}

void QtTrayIcon::setMenu(const std::vector<TrayMenuItem>& items) {
    // The old menu is destroyed together with its actions and their connections, so its keys can
    // no longer be delivered.
    menu_ = std::make_unique<QMenu>();
    for (const auto& item : items) {
        if (item.isSeparator()) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(QString::fromStdString(item.label));
        // The key is copied into the handler because `items` belongs to the caller and may not
        // outlive this call.
        connect(action, &QAction::triggered, this, [this, key = item.key] {
            deliver({TrayEvent::Kind::MenuItem, key});
        });
    }
}

void QtTrayIcon::popUpMenu() {
    if (menu_) menu_->popup(QCursor::pos());
}

void QtTrayIcon::setEventHandler(std::function<void(const TrayEvent&)> handler) {
    handler_ = std::move(handler);
}

void QtTrayIcon::deliver(const TrayEvent& event) {
    if (handler_) handler_(event);
}

}  // namespace quillvex
