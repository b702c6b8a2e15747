#pragma once

#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "shield/TaskRunner.h"

namespace quillvex {

/// A `TaskRunner` with a thread of its own, for programs without an event loop. Timers fire
/// at a fixed rate (a slow tick does not push the later ones back); ticks that fall due while
/// a step runs long are merged into one. Tasks still queued when it is destroyed are dropped,
/// so destroy it before the objects its tasks use. As with an event loop, a task must not let
/// an error escape (runAndWait passes its task's errors on).
class ThreadTaskRunner : public TaskRunner {
  public:
    ThreadTaskRunner();
    ~ThreadTaskRunner() override;

    ThreadTaskRunner(const ThreadTaskRunner&) = delete;
    ThreadTaskRunner& operator=(const ThreadTaskRunner&) = delete;

    void post(Task task) override;
    std::unique_ptr<Timer> startTimer(std::chrono::milliseconds interval, Task task) override;

    /// Runs `task` on the runner's thread and waits for it, passing on what it throws.
    /// Must not be called from the runner's own thread.
    void runAndWait(Task task);

  private:
    using Clock = std::chrono::steady_clock;
    struct TimerEntry {
        std::chrono::milliseconds interval;
        Clock::time_point due;
        Task task;
        bool cancelled = false;
    };
    class TimerHandle;

    void run();
    void cancel(const std::shared_ptr<TimerEntry>& timer);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::list<std::shared_ptr<TimerEntry>> timers_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quillvex
