#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/DirectoryWatcher.h"

namespace quillvex {

/// A directory watcher the test speaks for: it keeps the handlers of the live watch so the
/// test can deliver events and errors, and can be told to refuse the next watch.
class FakeDirectoryWatcher : public DirectoryWatcher {
  public:
    struct Watch {
        std::filesystem::path folder;
        EventHandler onEvent;
        ErrorHandler onError;
    };

    std::unique_ptr<Subscription> watch(const std::filesystem::path& folder, EventHandler onEvent,
                                        ErrorHandler onError) override {
        if (refusal) throw DirectoryWatchError(*refusal);
        live = Watch{folder, std::move(onEvent), std::move(onError)};
        ++watchCount;
        return std::make_unique<LiveWatch>(*this);
    }

    void deliver(DirectoryEventKind kind, const std::filesystem::path& path) {
        live->onEvent(DirectoryEvent{kind, path, std::nullopt, false});
    }

    std::optional<Watch> live;
    std::optional<std::string> refusal;
    int watchCount = 0;

  private:
    class LiveWatch : public Subscription {
      public:
        explicit LiveWatch(FakeDirectoryWatcher& owner) : owner_(owner) {}
        ~LiveWatch() override { owner_.live.reset(); }

      private:
        FakeDirectoryWatcher& owner_;
    };
};

}  // namespace quillvex
