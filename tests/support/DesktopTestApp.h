#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QQuickWindow>
#include <filesystem>

#include "QtTestApp.h"
#include "TempDir.h"
#include "desktop/DesktopStartup.h"

namespace quillvex {

/// The one QApplication of a desktop test process: widgets for the tray, and the offscreen
/// platform unless another is set. Never destroyed: at exit Qt's own globals may already be
/// gone, and tearing the application down after them crashes.
inline QApplication& desktopTestApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quillvex";
    static char* argv[] = {name, nullptr};
    return *new QApplication(argc, argv);
}

/// A fresh user for the application: its home and configuration folder below `home`.
inline void useTemporaryHome(const std::filesystem::path& home) {
    qputenv("HOME", home.string().c_str());
    qputenv("QUILLVEX_CONFIG_DIR", (home / "config").string().c_str());
    qunsetenv("XDG_CONFIG_HOME");
}

/// How the tests start the real application: its built assets, and a driver address that is
/// never opened.
inline DesktopStartup::Options desktopTestOptions() {
    return {QStringLiteral(QUILLVEX_BINARY_DIR "/src/desktop/assets"),
            QUrl("https://example.org/driver")};
}

/// The application's main window once it has started.
inline QQuickWindow* mainWindowOf(DesktopStartup& startup) {
    return qobject_cast<QQuickWindow*>(startup.engine().rootObjects().value(0));
}

/// A desktop test suite run as a fresh user: one temporary home for the whole suite, since
/// the application loads its preferences once per process.
class TemporaryHomeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home = new TempDir();
        useTemporaryHome(home->path());
    }
    static void TearDownTestSuite() {
        delete home;
        home = nullptr;
    }

    static inline TempDir* home = nullptr;
};

}  // namespace quillvex
