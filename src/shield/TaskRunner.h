#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace quillvex {

/// The one thread on which the shield's steps run, one at a time: watcher events, timer
/// ticks, stream deliveries and controller events. The desktop app runs them on its
/// user-interface event loop (`QtTaskRunner`); a headless program uses a thread of its own
/// (`ThreadTaskRunner`); tests step a queue by hand.
class TaskRunner {
  public:
    using Task = std::function<void()>;

    /// A repeating timer; it stops when the handle is destroyed. Destroy it on the runner's
    /// thread so that no tick can be under way meanwhile.
    class Timer {
      public:
        virtual ~Timer() = default;
    };

    virtual ~TaskRunner() = default;

    /// Queues `task` to run after the current step, in posting order. Callable from any
    /// thread.
    virtual void post(Task task) = 0;

    /// Runs `task` every `interval`, the first time one interval from now. Call it on the
    /// runner's thread.
    virtual std::unique_ptr<Timer> startTimer(std::chrono::milliseconds interval, Task task) = 0;
};

}  // namespace quillvex
