#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <list>
#include <memory>
#include <mutex>

#include "shield/ShieldClock.h"
#include "shield/TaskRunner.h"

namespace quillvex {

/// A task runner stepped by the test: posted tasks wait for runPending(), and time moves
/// only through advance(), which fires due timers in order. Its clock is the shield's clock
/// in these tests, so a 30-second calibration takes no real time. post() may be called from
/// any thread (the real watcher posts from its own).
class ManualTaskRunner : public TaskRunner {
  public:
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }

    std::unique_ptr<Timer> startTimer(std::chrono::milliseconds interval, Task task) override {
        auto entry = std::make_shared<Entry>(Entry{interval, now_ + interval, std::move(task)});
        timers_.push_back(entry);
        return std::make_unique<Handle>(*this, entry);
    }

    /// Runs queued tasks, including those they queue, until none is left; returns how many ran.
    int runPending() {
        int ran = 0;
        while (true) {
            Task task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return ran;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            ++ran;
        }
    }

    std::size_t pendingCount() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }

    /// Moves the clock forward by `duration`, stopping at every timer deadline on the way to
    /// fire it and run what it queued.
    void advance(std::chrono::microseconds duration) {
        const ShieldTime end = now_ + duration;
        runPending();
        while (true) {
            auto next =
                std::min_element(timers_.begin(), timers_.end(),
                                 [](const auto& a, const auto& b) { return a->due < b->due; });
            if (next == timers_.end() || (*next)->due > end) break;
            auto timer = *next;
            now_ = timer->due;
            timer->due += timer->interval;
            timer->task();
            runPending();
        }
        now_ = end;
    }

    ShieldTime now() const { return now_; }
    ShieldClock clock() {
        return [this] { return now_; };
    }
    std::size_t timerCount() const { return timers_.size(); }

  private:
    struct Entry {
        std::chrono::microseconds interval;
        ShieldTime due;
        Task task;
    };
    class Handle : public Timer {
      public:
        Handle(ManualTaskRunner& runner, std::shared_ptr<Entry> entry)
            : runner_(runner), entry_(std::move(entry)) {}
        ~Handle() override { runner_.timers_.remove(entry_); }

      private:
        ManualTaskRunner& runner_;
        std::shared_ptr<Entry> entry_;
    };

    std::mutex mutex_;
    std::deque<Task> tasks_;
    std::list<std::shared_ptr<Entry>> timers_;
    ShieldTime now_{std::chrono::hours(1000)};
};

}  // namespace quillvex
