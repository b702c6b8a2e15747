#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "shield/StreamSubscription.h"
#include "shield/TaskRunner.h"

namespace quillvex {

/// Broadcast of items to listeners, each item delivered as a later step of the runner to the
/// listeners attached when it was published and still attached at delivery. An item
/// published while no one listens is lost. Use it on the runner's thread only.
template <typename T>
class BroadcastStream {
  public:
    using Listener = std::function<void(const T&)>;

    explicit BroadcastStream(TaskRunner& runner)
        : runner_(runner), listeners_(std::make_shared<Listeners>()) {}

    [[nodiscard]] StreamSubscription listen(Listener listener) {
        auto entry = std::make_shared<Entry>(Entry{std::move(listener), true});
        listeners_->push_back(entry);
        std::weak_ptr<Listeners> weakListeners = listeners_;
        return StreamSubscription([entry, weakListeners] {
            entry->attached = false;
            if (auto listeners = weakListeners.lock()) std::erase(*listeners, entry);
        });
    }

    void publish(T item) {
        if (listeners_->empty()) return;
        runner_.post([targets = *listeners_, item = std::move(item)] {
            for (const auto& target : targets) {
                if (target->attached) target->listener(item);
            }
        });
    }

  private:
    struct Entry {
        Listener listener;
        bool attached;
    };
    using Listeners = std::vector<std::shared_ptr<Entry>>;

    TaskRunner& runner_;
    std::shared_ptr<Listeners> listeners_;
};

}  // namespace quillvex
