/*
 * Starts the desktop application: memory setting, QApplication, then the startup object, entering
 * the event loop only when startup succeeded.
 */
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "app/desktop/DesktopStartup.h"
#include "platform/MemoryTuning.h"
#include "shell/ui/ShellTexts.h"

int main(int argc, char** argv) {
    quillvex::keepFreedFileBuffers();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillvex"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLVEX_VERSION));

    quillvex::DesktopStartup startup({{}, QUrl(QStringLiteral(QUILLVEX_DRIVER_DOWNLOAD_URL))});
    if (!startup.run()) {
        // Reported on stderr too, ahead of the message box, which blocks until it is dismissed;
        // the main event loop is then skipped.
        std::fprintf(stderr, "%s\n", qPrintable(startup.errorMessage()));
        QMessageBox::critical(nullptr, QString::fromUtf8(quillvex::shelltexts::kApplicationTitle),
                              startup.errorMessage());
        return 1;
    }
    return QApplication::exec();
}
