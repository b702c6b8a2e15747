#pragma once

#include <QObject>
#include <memory>

#include "shield/TaskRunner.h"

namespace quillvex {

/// A `TaskRunner` over the Qt event loop of the thread that creates it: in the desktop app,
/// the user-interface thread, where the shield's steps then interleave with the screens'.
class QtTaskRunner : public TaskRunner {
  public:
    QtTaskRunner();
    ~QtTaskRunner() override;

    void post(Task task) override;
    std::unique_ptr<Timer> startTimer(std::chrono::milliseconds interval, Task task) override;

  private:
    // Tasks are queued calls on this object, so they run in its thread's event loop and are
    // dropped with it.
    std::unique_ptr<QObject> context_;
};

}  // namespace quillvex
