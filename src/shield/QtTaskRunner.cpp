/*
 * Runs tasks on a Qt event loop: a posted task becomes a queued call on a context object, and each
 * timer handle owns a QTimer that stops with it.
 */
#include "shield/QtTaskRunner.h"

#include <QMetaObject>
#include <QTimer>

namespace quillvex {
namespace {

class QtTimerHandle : public TaskRunner::Timer {
  public:
    QtTimerHandle(std::chrono::milliseconds interval, TaskRunner::Task task) {
        // The default coarse type may be off by 5 percent, 50 ms on a one-second tick.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, std::move(task));
        timer_.start(interval);
    }

  private:
    QTimer timer_;
};

}  // namespace

QtTaskRunner::QtTaskRunner() : context_(std::make_unique<QObject>()) {}

QtTaskRunner::~QtTaskRunner() = default;

void QtTaskRunner::post(Task task) {
    // Queued even when called on the loop's own thread, so the task never runs inside post.
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

std::unique_ptr<TaskRunner::Timer> QtTaskRunner::startTimer(std::chrono::milliseconds interval,
                                                            Task task) {
    return std::make_unique<QtTimerHandle>(interval, std::move(task));
}

}  // namespace quillvex
