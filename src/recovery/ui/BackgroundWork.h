#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "controller/ErrorText.h"

namespace quillvex {

/// What blocking work produced: its value, or the error it raised.
template <typename T>
struct WorkOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

/// Blocking work of one view model, run off the user-interface thread. The result is handed
/// back on the user-interface thread, and only while the view model still exists: a screen
/// that was left never sees a late answer. Create, use and destroy on the user-interface thread.
class BackgroundWork {
  public:
    BackgroundWork() : alive_(std::make_shared<bool>(true)) {}
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    /// Runs `work` on its own thread and `apply(WorkOutcome)` afterwards on the user-interface
    /// thread. A detached thread rather than a pool: a request that never ends (the e-mail
    /// service sets no time limit) must not hold up the application when it quits.
    template <typename Work, typename Apply>
    void run(Work work, Apply apply) {
        using Result = std::invoke_result_t<Work&>;
        static_assert(!std::is_void_v<Result>, "work returns a value (use bool for none)");
        QObject* receiver = QCoreApplication::instance();
        if (receiver == nullptr) throw std::logic_error("Background work needs a Qt application");
        std::weak_ptr<bool> alive = alive_;
        std::thread([work = std::move(work), apply = std::move(apply), alive, receiver]() mutable {
            WorkOutcome<Result> outcome;
            try {
                outcome.value.emplace(work());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            // The application object lives on the user-interface thread until the process
            // ends, so it is a safe receiver; the liveness check happens on that thread.
            QMetaObject::invokeMethod(
                receiver,
                [apply = std::move(apply), outcome = std::move(outcome), alive]() mutable {
                    if (!alive.expired()) apply(std::move(outcome));
                },
                Qt::QueuedConnection);
        }).detach();
    }

  private:
    std::shared_ptr<bool> alive_;
};

/// The text of an error raised by blocking work, in the words `describe` gives it.
template <typename Describe>
std::string errorText(const std::exception_ptr& error, Describe describe) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& raised) {
        return describe(raised);
    } catch (...) {
        return "Unknown error";
    }
}

/// The text a user reads for an error raised by blocking work, in describeError's words.
inline std::string describeWorkError(const std::exception_ptr& error) {
    return errorText(error, [](const std::exception& raised) { return describeError(raised); });
}

}  // namespace quillvex
