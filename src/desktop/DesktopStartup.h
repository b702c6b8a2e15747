#pragma once

#include <QObject>
#include <QQmlApplicationEngine>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace quillvex {

class AppRoot;
class AppServices;
class QtWindowManager;
class RunAtStartup;
class SystemLook;

/// The start-up sequence of the desktop application, in its order: the window is prepared
/// and its first showing scheduled, the application is set up for run at start-up (any
/// failure ignored), the preferences are opened (a failure ends start-up with a clear
/// message and the window is never shown), the services are built, and `AppRoot` brings the
/// main screen into the window. Needs a running QApplication.
class DesktopStartup : public QObject {
    Q_OBJECT

  public:
    struct Options {
        /// The folder of fonts and icons; by default "assets" beside the executable.
        QString assetsFolder;
        QUrl driverDownloadAddress;
    };

    explicit DesktopStartup(Options options, QObject* parent = nullptr);
    ~DesktopStartup() override;

    /// Runs the sequence; false (with `errorMessage()`) when start-up ended early.
    bool run();
    QString errorMessage() const { return error_; }

    /// Shows the window (from the tray or minimised) and gives it the focus; nothing before
    /// the window exists.
    void bringToFront();

    QQmlApplicationEngine& engine() { return engine_; }
    AppRoot* root() { return root_.get(); }

    static QString defaultAssetsFolder();

  private:
    bool prepareWindow();
    void setUpRunAtStartup();

    Options options_;
    QString error_;
    std::unique_ptr<SystemLook> look_;
    QQmlApplicationEngine engine_;
    std::unique_ptr<QtWindowManager> windowManager_;
    QTimer firstShow_;
    std::shared_ptr<RunAtStartup> runAtStartup_;
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<AppRoot> root_;
};

}  // namespace quillvex
