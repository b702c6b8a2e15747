/*
 * Runs tasks on one worker thread. Due timers add their ticks to the same queue as posted tasks,
 * so both run one at a time in queue order. mutex_ guards the queue, the timer list and the flags;
 * it is released while a task runs, so a task may itself post, or start and cancel timers.
 */
#include "shield/ThreadTaskRunner.h"

#include <algorithm>
#include <exception>
#include <future>

namespace quillvex {

class ThreadTaskRunner::TimerHandle : public TaskRunner::Timer {
  public:
    TimerHandle(ThreadTaskRunner& runner, std::shared_ptr<TimerEntry> entry)
        : runner_(runner), entry_(std::move(entry)) {}
    // Uses the runner, so a handle must be destroyed before it.
    ~TimerHandle() override { runner_.cancel(entry_); }

  private:
    ThreadTaskRunner& runner_;
    std::shared_ptr<TimerEntry> entry_;
};

ThreadTaskRunner::ThreadTaskRunner() : thread_([this] { run(); }) {}

ThreadTaskRunner::~ThreadTaskRunner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Waits for the task under way; tasks still queued behind it are dropped.
    thread_.join();
}

void ThreadTaskRunner::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

std::unique_ptr<TaskRunner::Timer> ThreadTaskRunner::startTimer(std::chrono::milliseconds interval,
                                                                Task task) {
    auto entry = std::make_shared<TimerEntry>(
        TimerEntry{interval, Clock::now() + interval, std::move(task), false});
    {
        std::lock_guard lock(mutex_);
        timers_.push_back(entry);
    }
    wake_.notify_all();
    return std::make_unique<TimerHandle>(*this, std::move(entry));
}

void ThreadTaskRunner::cancel(const std::shared_ptr<TimerEntry>& timer) {
    std::lock_guard lock(mutex_);
    // Removal alone would not stop a tick already queued, which shares the entry and checks this
    // flag.
    timer->cancelled = true;
    timers_.remove(timer);
}

void ThreadTaskRunner::runAndWait(Task task) {
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference works because get() below holds this frame until the task has ended,
    // and rethrows what it threw. Called on the worker thread, it would wait for itself forever.
    post([&] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void ThreadTaskRunner::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        for (const auto& timer : timers_) {
            if (timer->due > now) continue;
            // Fixed rate, but a backlog of missed ticks collapses into the one queued now.
            timer->due += timer->interval;
            // With a 1000 ms interval, due at 1000 and now at 3500, due first becomes 2000, still
            // past, and then 4500: one tick is queued, not three.
            if (timer->due <= now) timer->due = now + timer->interval;
            tasks_.push_back([timer, this] {
                bool cancelled;
                {
                    std::lock_guard guard(mutex_);
                    cancelled = timer->cancelled;
                }
                if (!cancelled) timer->task();
            });
        }
        if (!tasks_.empty()) {
            // Takes one task per turn and then looks at the timers again, so a long queue cannot
            // hold back due ticks.
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (timers_.empty()) {
            wake_.wait(lock);
        } else {
            const auto next =
                std::min_element(timers_.begin(), timers_.end(),
                                 [](const auto& a, const auto& b) { return a->due < b->due; });
            wake_.wait_until(lock, (*next)->due);
        }
    }
}

}  // namespace quillvex
