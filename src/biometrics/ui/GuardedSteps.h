#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "biometrics/ui/StepScheduler.h"

namespace quillvex {

/// The result of work done off the user-interface thread: a value, or the text of the error
/// it raised.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::string error;

    bool ok() const { return value.has_value(); }
};

/// The asynchronous steps of one screen or dialog. A step whose owner has stopped (dialog
/// closed) or been destroyed (screen gone) does not run, so no late answer changes anything.
/// Create, use and destroy on the user-interface thread only.
class GuardedSteps {
  public:
    explicit GuardedSteps(std::shared_ptr<StepScheduler> scheduler)
        : scheduler_(std::move(scheduler)), liveness_(std::make_shared<Liveness>()) {}

    GuardedSteps(const GuardedSteps&) = delete;
    GuardedSteps& operator=(const GuardedSteps&) = delete;

    /// No step runs from now on.
    void stop() { liveness_->active = false; }
    bool active() const { return liveness_->active; }

    /// Runs `work` off the user-interface thread and hands its Outcome to `apply` on that
    /// thread, if the owner is still active then. An error `work` raises becomes the outcome.
    template <typename Work, typename Apply>
    void offUiThread(Work work, Apply apply) {
        using Result = decltype(work());
        std::weak_ptr<Liveness> weak = liveness_;
        scheduler_->runOffUiThread([work = std::move(work), apply = std::move(apply),
                                    weak]() mutable -> StepScheduler::UiStep {
            Outcome<Result> outcome;
            try {
                outcome.value = work();
            } catch (const std::exception& error) {
                outcome.error = error.what();
            } catch (...) {
                outcome.error = "Unknown error";
            }
            return [outcome = std::move(outcome), apply = std::move(apply), weak]() mutable {
                if (isActive(weak)) apply(std::move(outcome));
            };
        });
    }

    /// Runs `step` on the user-interface thread after `delay`, if the owner is still active.
    template <typename Step>
    void after(std::chrono::milliseconds delay, Step step) {
        std::weak_ptr<Liveness> weak = liveness_;
        scheduler_->runAfter(delay, [step = std::move(step), weak]() mutable {
            if (isActive(weak)) step();
        });
    }

  private:
    struct Liveness {
        bool active = true;
    };

    static bool isActive(const std::weak_ptr<Liveness>& weak) {
        const auto liveness = weak.lock();
        return liveness && liveness->active;
    }

    std::shared_ptr<StepScheduler> scheduler_;
    std::shared_ptr<Liveness> liveness_;
};

}  // namespace quillvex
