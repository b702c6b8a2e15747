#include "biometrics/ui/QtStepScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <stdexcept>

namespace quillvex {
namespace {

QObject* uiThreadReceiver() {
    // The application object lives on the user-interface thread for the whole run, so a
    // continuation posted to it is never delivered to a destroyed receiver; the view models
    // guard their own lifetime inside each step.
    QObject* application = QCoreApplication::instance();
    if (!application) throw std::logic_error("Steps need a running Qt application object");
    return application;
}

}  // namespace

QtStepScheduler::QtStepScheduler(QThreadPool* pool) : pool_(pool) {}

void QtStepScheduler::runOffUiThread(std::function<UiStep()> work) {
    QObject* receiver = uiThreadReceiver();
    pool_->start([work = std::move(work), receiver] {
        UiStep step = work();
        if (step) QMetaObject::invokeMethod(receiver, std::move(step), Qt::QueuedConnection);
    });
}

void QtStepScheduler::runAfter(std::chrono::milliseconds delay, UiStep step) {
    QTimer::singleShot(delay, uiThreadReceiver(), std::move(step));
}

}  // namespace quillvex
