#pragma once

#include <functional>

namespace quillvex {

/// The desktop window manager's operations on the main window, and the window events the
/// application decides on. The desktop app implements it over its Qt window; tests record.
class WindowManager {
  public:
    struct Events {
        /// The user asked to close the window while prevent-close is on.
        std::function<void()> closeRequested;
        /// The window became minimised.
        std::function<void()> minimized;
        /// The window was maximised or restored (the caption button's icon follows).
        std::function<void()> maximizedChanged;
    };

    virtual ~WindowManager() = default;

    /// Replaces the event handlers; empty handlers drop the subscription.
    virtual void setEvents(Events events) = 0;

    virtual bool isPreventClose() const = 0;
    virtual void setPreventClose(bool on) = 0;
    /// Shows the window, restoring it first when it is minimised.
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual void hide() = 0;
    virtual void close() = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isFullScreen() const = 0;
    /// Lets the user move the window with the pointer that is pressed now.
    virtual void startDragging() = 0;
};

}  // namespace quillvex
