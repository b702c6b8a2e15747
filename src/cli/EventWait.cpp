#include "cli/EventWait.h"

#include <QCoreApplication>
#include <QTimer>

namespace quillvex::cli {

void waitUntil(const std::function<bool()>& done, std::chrono::milliseconds period) {
    // The timer only wakes the loop, so that a flag no event announces (a signal handler's) is
    // still seen. Without a time limit processEvents sleeps until an event comes; with one it
    // returns at once when nothing is pending, which made the old loops spin.
    QTimer wake;
    wake.start(period);
    // What is pending runs first, as one turn of the loop: work the caller just started may
    // only begin there.
    QCoreApplication::processEvents();
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace quillvex::cli
