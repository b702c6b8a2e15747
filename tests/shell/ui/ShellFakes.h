/*
 * Stands in for the scheduler, the window and the tray in shell tests, without threads or real
 * time. Work and pauses handed to the scheduler wait in queues until the test drains them, so
 * nothing runs behind an assertion. The window and tray fakes keep what they are given, callbacks
 * included, in public members: a test reads the recorded calls there and fires events back into
 * the code under test.
 */
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "biometrics/ui/StepScheduler.h"
#include "shell/ui/TrayIcon.h"
#include "shell/ui/WindowManager.h"

namespace quillvex::shelltest {

/// Runs background work and pauses only when the test says so.
class ManualScheduler : public StepScheduler {
  public:
    void runOffUiThread(std::function<UiStep()> work) override { work_.push_back(std::move(work)); }
    void runAfter(std::chrono::milliseconds delay, UiStep step) override {
        // The due time is absolute on the fake clock: a pause of 4000 ms requested at 3000 is due
        // at 7000.
        timers_.push_back({now_ + delay, std::move(step)});
    }

    /// Runs every queued piece of work and its continuation.
    void finishWork() {
        while (!work_.empty()) {
            // The item leaves the queue before it runs, so work that queues more work is fine and
            // the loop picks up the addition too. An empty continuation is skipped.
            auto work = std::move(work_.front());
            work_.pop_front();
            if (auto step = work()) step();
        }
    }
    /// Lets `delay` pass, running the pauses that end meanwhile.
    void elapse(std::chrono::milliseconds delay) {
        // The clock jumps to its final value first, so a pause requested by a step below counts
        // from there, not from the moment that step was due. Steps due in the same call run in the
        // order they were requested, not by due time.
        now_ += delay;
        for (std::size_t i = 0; i < timers_.size();) {
            if (timers_[i].due <= now_) {
                // Moved out and erased before the call, because the step may call runAfter and
                // reallocate the vector. The index stays put, as the next timer has slid into this
                // place.
                auto step = std::move(timers_[i].step);
                timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(i));
                step();
            } else {
                ++i;
            }
        }
    }
    std::size_t pendingWork() const { return work_.size(); }

  private:
    struct Timer {
        std::chrono::milliseconds due;
        UiStep step;
    };
    std::deque<std::function<UiStep()>> work_;
    std::vector<Timer> timers_;
    std::chrono::milliseconds now_{0};
};

/// Records the window operations; prevent-close, maximised and full screen are settable.
class RecordingWindow : public WindowManager {
  public:
    void setEvents(Events value) override { events = std::move(value); }
    bool isPreventClose() const override { return preventClose; }
    void setPreventClose(bool on) override {
        preventClose = on;
        calls.push_back(on ? "preventClose(on)" : "preventClose(off)");
    }
    void show() override { calls.push_back("show"); }
    void focus() override { calls.push_back("focus"); }
    void hide() override { calls.push_back("hide"); }
    void close() override { calls.push_back("close"); }
    void minimize() override { calls.push_back("minimize"); }
    void maximize() override {
        maximized = true;
        calls.push_back("maximize");
    }
    void unmaximize() override {
        maximized = false;
        calls.push_back("unmaximize");
    }
    bool isMaximized() const override { return maximized; }
    bool isFullScreen() const override { return fullScreen; }
    void startDragging() override { calls.push_back("drag"); }

    Events events;
    bool preventClose = true;
    bool maximized = false;
    bool fullScreen = false;
    std::vector<std::string> calls;
};

/// Records the tray set-up; can refuse to take the icon.
class RecordingTray : public TrayIcon {
  public:
    void setIcon(const std::filesystem::path& file) override {
        // Throws before the file is stored, so a refused icon leaves `icon` empty.
        if (failIcon) throw std::runtime_error(*failIcon);
        icon = file;
    }
    void setMenu(const std::vector<TrayMenuItem>& items) override { menu = items; }
    void popUpMenu() override { ++popUps; }
    void setEventHandler(std::function<void(const TrayEvent&)> value) override {
        handler = std::move(value);
    }

    std::optional<std::string> failIcon;
    std::filesystem::path icon;
    std::vector<TrayMenuItem> menu;
    int popUps = 0;
    std::function<void(const TrayEvent&)> handler;
};

}  // namespace quillvex::shelltest
