#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quillvex {

/// One piece of work on a thread of its own, which its owner can let go of at once even while
/// the work waits on slow storage: the work does whatever touches its owner inside
/// Link::whileAttached, and once sever() has returned no such step runs again, so the owner
/// may change or drop what the work used. The thread itself is joined by the destructor.
class BackgroundTask {
  public:
    /// What the work holds of its owner.
    class Link {
      public:
        /// Runs `step` unless the owner let go; false (and `step` not run) when it did.
        template <class Step>
        bool whileAttached(Step&& step) {
            std::lock_guard lock(mutex_);
            if (severed_) return false;
            step();
            return true;
        }

      private:
        friend class BackgroundTask;
        std::mutex mutex_;
        bool severed_ = false;
    };

    /// Starts `work` on a new thread. Exceptions it lets out are dropped.
    explicit BackgroundTask(std::function<void(Link&)> work);
    /// Severs and waits for the thread to end.
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    /// Waits for a step under way, then lets go: later steps do not run. Does not wait for
    /// the work itself, which may be blocked in the storage.
    void sever();
    /// Waits until the work has ended.
    void wait();
    /// Whether the work has ended.
    bool finished() const;

  private:
    struct State {
        Link link;
        mutable std::mutex mutex;
        std::condition_variable ended;
        bool finished = false;
    };

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace quillvex
