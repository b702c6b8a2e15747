/*
 * Drives one window on behalf of the shell and reports back what the user does to it. Commands go
 * straight to the window, while close requests come in through an event filter and state changes
 * through a signal; both end in the callbacks given to `setEvents`, and unset ones are skipped.
 * `prepare` is meant to run before `showFirstTime`, which also turns on the refusal of close
 * requests.
 */
#include "desktop/QtWindowManager.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QScreen>

namespace quillvex {

QtWindowManager::QtWindowManager(QQuickWindow* window, QObject* parent)
    : QObject(parent), window_(window) {
    // The filter sees the window's events before the window does, which is what lets a close be
    // refused.
    window_->installEventFilter(this);
    connect(window_, &QWindow::windowStateChanged, this, &QtWindowManager::onWindowStateChanged);
}

void QtWindowManager::prepare() {
    // The application draws its own title bar; the window keeps its taskbar entry.
    window_->setFlags(window_->flags() | Qt::Window | Qt::FramelessWindowHint);
    // Leaves the window in its normal state, so the size and position set below are not those of a
    // maximised or full-screen window.
    Qt::WindowStates states = window_->windowStates();
    states &= ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized);
    window_->setWindowStates(states);
    window_->resize(kWidth, kHeight);
    if (const QScreen* screen = window_->screen()) {
        const QRect area = screen->availableGeometry();
        // Centres using the constants, within the area left free by panels. For an area of 1920 by
        // 1040 at the origin, the centre is (959, 519) and the window goes to (479, 199).
        window_->setPosition(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    window_->setMinimumSize(QSize(kWidth, kHeight));
    window_->setColor(Qt::transparent);
}

void QtWindowManager::showFirstTime() {
    show();
    focus();
    setPreventClose(true);
}

void QtWindowManager::setEvents(Events events) {
    events_ = std::move(events);
}

void QtWindowManager::show() {
    if (window_->windowStates().testFlag(Qt::WindowMinimized)) {
        window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
    }
    window_->show();
}

void QtWindowManager::focus() {
    window_->raise();
    window_->requestActivate();
}

void QtWindowManager::hide() {
    window_->hide();
}

// While prevent-close is on, the filter treats this call like a close by the user and refuses it,
// so turn that off first.
void QtWindowManager::close() {
    window_->close();
    // A hidden window's close is not "the last window closed", so end the run explicitly.
    QCoreApplication::quit();
}

void QtWindowManager::minimize() {
    window_->showMinimized();
}
void QtWindowManager::maximize() {
    window_->showMaximized();
}
void QtWindowManager::unmaximize() {
    window_->showNormal();
}
bool QtWindowManager::isMaximized() const {
    return window_->windowStates().testFlag(Qt::WindowMaximized);
}
bool QtWindowManager::isFullScreen() const {
    return window_->windowStates().testFlag(Qt::WindowFullScreen);
}
// Hands the move to the window system, since a frameless window has no system title bar to drag.
void QtWindowManager::startDragging() {
    window_->startSystemMove();
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && preventClose_) {
        event->ignore();
        if (events_.closeRequested) events_.closeRequested();
        // Returning true keeps the event from the window; together with `ignore` the window stays
        // open, and the callback decides what happens next.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void QtWindowManager::onWindowStateChanged(Qt::WindowState state) {
    if (state == Qt::WindowMinimized && events_.minimized) events_.minimized();
    const bool maximized = isMaximized();
    // The signal also fires for changes that do not concern maximising. Comparing with the last
    // known value reports real changes only: normal to minimised and back to normal gives no
    // `maximizedChanged`.
    if (maximized != wasMaximized_) {
        wasMaximized_ = maximized;
        if (events_.maximizedChanged) events_.maximizedChanged();
    }
}

}  // namespace quillvex
