#include "desktop/SystemLook.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace quillvex {

SystemLook::SystemLook(ApplicationFonts fonts, QObject* parent)
    : QObject(parent), fonts_(std::move(fonts)) {
    qApp->installEventFilter(this);
    update();
}

bool SystemLook::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) update();
    return QObject::eventFilter(watched, event);
}

void SystemLook::update() {
    // A dark window background is what every platform theme sets for its dark mode.
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    if (dark == dark_) return;
    dark_ = dark;
    emit darkChanged();
}

}  // namespace quillvex
