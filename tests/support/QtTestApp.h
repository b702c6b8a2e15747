#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace quillvex {

/// The one application object of a test process, made on first use (a desktop test may have
/// made a QApplication already).
inline QCoreApplication& qtTestApp() {
    if (auto* existing = QCoreApplication::instance()) return *existing;
    static int argc = 1;
    static char name[] = "quillvex-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

/// Runs the event loop until `done` holds or `timeoutMs` passes; returns whether it held.
inline bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
    qtTestApp();
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Objects that were let go are deleted later; the application's own loop does that at
        // once, a loop run from here only when asked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

}  // namespace quillvex
