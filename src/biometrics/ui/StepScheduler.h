#pragma once

#include <chrono>
#include <functional>

namespace quillvex {

/// How a view model runs its asynchronous steps: blocking work off the user-interface thread,
/// and pauses. Injectable so tests drive every step and every pause by hand, without waiting.
class StepScheduler {
  public:
    /// A continuation that runs on the user-interface thread.
    using UiStep = std::function<void()>;

    virtual ~StepScheduler() = default;

    /// Runs `work` off the user-interface thread, then the step it returns on that thread.
    /// `work` must not throw.
    virtual void runOffUiThread(std::function<UiStep()> work) = 0;
    /// Runs `step` on the user-interface thread once `delay` has passed.
    virtual void runAfter(std::chrono::milliseconds delay, UiStep step) = 0;
};

}  // namespace quillvex
