#pragma once

#include <QThreadPool>

#include "biometrics/ui/StepScheduler.h"

namespace quillvex {

/// The application's scheduler: work on a Qt thread pool, continuations and pauses through
/// the event loop of the application object's (user-interface) thread.
class QtStepScheduler : public StepScheduler {
  public:
    explicit QtStepScheduler(QThreadPool* pool = QThreadPool::globalInstance());

    void runOffUiThread(std::function<UiStep()> work) override;
    void runAfter(std::chrono::milliseconds delay, UiStep step) override;

  private:
    QThreadPool* pool_;
};

}  // namespace quillvex
