#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>

#include "desktop/AppRoot.h"
#include "desktop/DesktopStartup.h"
#include "desktop/SingleInstance.h"
#include "desktop/StopSignals.h"
#include "platform/GraphicalSession.h"
#include "platform/MemoryTuning.h"
#include "platform/ProcessHardening.h"
#include "shell/ui/ShellTexts.h"

int main(int argc, char** argv) {
    quillvex::hardenProcess();
    // It writes the same per-request lines to standard output as the command line.
    quillvex::ignoreBrokenPipes();
    if (!quillvex::hasGraphicalSession()) {
        std::fprintf(stderr, "%s\n", quillvex::shelltexts::kNoGraphicalSession);
        return quillvex::shelltexts::kNoGraphicalSessionStatus;
    }
    quillvex::keepFreedFileBuffers();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillvex"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLVEX_VERSION));

    // Before anything opens the preferences or shows a window: a second launch only brings the
    // running window forward.
    quillvex::SingleInstance instance;
    try {
        switch (instance.claim()) {
            case quillvex::SingleInstance::Role::kPrimary:
                break;
            case quillvex::SingleInstance::Role::kSecondary:
                std::printf("%s\n", quillvex::shelltexts::kAlreadyRunning);
                return 0;
            case quillvex::SingleInstance::Role::kUnresponsive:
                std::fprintf(stderr, "%s\n", quillvex::shelltexts::kRunningInstanceSilent);
                QMessageBox::critical(
                    nullptr, QString::fromUtf8(quillvex::shelltexts::kApplicationTitle),
                    QString::fromUtf8(quillvex::shelltexts::kRunningInstanceSilent));
                return 1;
        }
    } catch (const std::exception& e) {
        // Without a usable runtime folder the application still runs, unguarded.
        std::printf("Single-instance guard unavailable: %s\n", e.what());
    }

    quillvex::DesktopStartup startup({{}, QUrl(QStringLiteral(QUILLVEX_DRIVER_DOWNLOAD_URL))});
    QObject::connect(&instance, &quillvex::SingleInstance::activationRequested, &startup,
                     [&startup] {
                         std::printf("%s\n", quillvex::shelltexts::kAnotherLaunch);
                         std::fflush(stdout);
                         startup.bringToFront();
                     });
    if (!startup.run()) {
        std::fprintf(stderr, "%s\n", qPrintable(startup.errorMessage()));
        QMessageBox::critical(nullptr, QString::fromUtf8(quillvex::shelltexts::kApplicationTitle),
                              startup.errorMessage());
        return 1;
    }
    // A log-out, a shutdown or `kill` locks in order, as the app's own quit does.
    quillvex::StopSignals stopSignals(startup.root()->vaultController(),
                                      [] { QCoreApplication::quit(); });
    return QApplication::exec();
}
