#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace quillvex {

/// The one QCoreApplication of a test process, made on first use.
inline QCoreApplication& qtTestApp() {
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
    }
    return true;
}

}  // namespace quillvex
