#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include "shell/ui/WindowManager.h"

namespace quillvex {

/// The window manager over the application's one Qt Quick window. Prepares the window before
/// it is first shown (frameless, 960 × 640 and that minimum, centred, transparent, in the
/// taskbar), then shows and focuses it and turns prevent-close on. With prevent-close on, a
/// close request (close button of the system, Alt+F4, the taskbar) is refused and reported.
class QtWindowManager : public QObject, public WindowManager {
    Q_OBJECT

  public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 640;

    explicit QtWindowManager(QQuickWindow* window, QObject* parent = nullptr);

    /// Window preparation, in order; the window is not shown yet.
    void prepare();
    /// The show step: show (restoring a minimised window), focus, prevent-close on.
    void showFirstTime();

    void setEvents(Events events) override;
    bool isPreventClose() const override { return preventClose_; }
    void setPreventClose(bool on) override { preventClose_ = on; }
    void show() override;
    void focus() override;
    void hide() override;
    void close() override;
    void minimize() override;
    void maximize() override;
    void unmaximize() override;
    bool isMaximized() const override;
    bool isFullScreen() const override;
    void startDragging() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void onWindowStateChanged(Qt::WindowState state);

    QPointer<QQuickWindow> window_;
    Events events_;
    bool preventClose_ = false;
    bool wasMaximized_ = false;
};

}  // namespace quillvex
