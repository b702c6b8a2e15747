/*
 * Holds a listener's detach callback and runs it at most once: on cancel, on destruction, or when
 * another subscription is moved over it.
 */
#pragma once

#include <functional>
#include <utility>

namespace quillvex {

/// A listener's attachment to a `BroadcastStream`; detaches when cancelled or destroyed.
class StreamSubscription {
  public:
    StreamSubscription() = default;
    explicit StreamSubscription(std::function<void()> detach) : detach_(std::move(detach)) {}
    StreamSubscription(StreamSubscription&& other) noexcept : detach_(std::move(other.detach_)) {
        // A moved-from std::function may still hold its target, which would then detach twice.
        other.detach_ = nullptr;
    }
    StreamSubscription& operator=(StreamSubscription&& other) noexcept {
        if (this != &other) {
            cancel();
            detach_ = std::move(other.detach_);
            other.detach_ = nullptr;
        }
        return *this;
    }
    ~StreamSubscription() { cancel(); }

    void cancel() {
        // Empties detach_ before the call, so a cancel from inside the callback does nothing.
        if (detach_) std::exchange(detach_, nullptr)();
    }
    bool active() const { return static_cast<bool>(detach_); }

  private:
    std::function<void()> detach_;
};

}  // namespace quillvex
