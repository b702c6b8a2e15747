#include "store/BackgroundTask.h"

#include <exception>

namespace quillvex {

BackgroundTask::BackgroundTask(std::function<void(Link&)> work)
    : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_, work = std::move(work)] {
        try {
            work(state->link);
        } catch (const std::exception&) {
            // Background work reports through what it changes; a failure leaves things as they
            // were, for the next run.
        }
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->ended.notify_all();
    });
}

BackgroundTask::~BackgroundTask() {
    sever();
    if (thread_.joinable()) thread_.join();
}

void BackgroundTask::sever() {
    std::lock_guard lock(state_->link.mutex_);
    state_->link.severed_ = true;
}

void BackgroundTask::wait() {
    std::unique_lock lock(state_->mutex);
    state_->ended.wait(lock, [&] { return state_->finished; });
}

bool BackgroundTask::finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

}  // namespace quillvex
