#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace quillvex {

/// The application object the view models post their results to.
inline void ensureQtApplication() {
    static int argc = 1;
    static char name[] = "recovery-ui-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

/// Runs the event loop until `done` holds; false after a generous guard time, so a missing
/// result fails the test instead of hanging it.
inline bool processEventsUntil(const std::function<bool()>& done) {
    ensureQtApplication();
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 15000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace quillvex
