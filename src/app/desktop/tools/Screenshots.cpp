// Starts the desktop application off-screen and saves a picture of each main state of the
// main window, for review by eye. Not part of the application; scripts/screenshots.sh runs it.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPalette>
#include <QQuickWindow>
#include <cstdio>

#include "app/desktop/AppRoot.h"
#include "app/desktop/DesktopStartup.h"
#include "shell/ui/DriverDialogModel.h"
#include "shell/ui/MainScreenModel.h"
#include "shield/ShieldState.h"

namespace {

using quillvex::VaultState;
using Kind = VaultState::Kind;

// Keeps the event loop turning for at least the given time; a plain sleep would stop queued states
// and repaints from being handled. Each round is limited to about 20 ms of events, which keeps the
// overrun small.
void settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Lets the window settle before grabbing it, and reports a failure instead of stopping, so one bad
// picture does not cost the others. The folder must exist, as QImage::save does not create it.
bool save(QQuickWindow* window, const QString& folder, const QString& name) {
    settle(600);
    const QImage image = window->grabWindow();
    const QString path = folder + "/" + name + ".png";
    const bool saved = !image.isNull() && image.save(path);
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
    return saved;
}

QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor("#1e1e1e"));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor("#121212"));
    palette.setColor(QPalette::Text, Qt::white);
    return palette;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillvex"));
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(folder);

    quillvex::DesktopStartup startup({{}, QUrl(QStringLiteral("https://example.org/driver"))});
    if (!startup.run()) {
        std::fprintf(stderr, "%s\n", qPrintable(startup.errorMessage()));
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(startup.engine().rootObjects().first());
    auto& screen = startup.root()->mainScreen();
    bool ok = save(window, folder, "01-initializing");

    // Waits for the first real vault state, as one that arrived later could replace a state laid
    // on by hand. After 10 seconds the run goes on regardless.
    QElapsedTimer waited;
    waited.start();
    while (screen.vaultStateKind() == "Initializing" && waited.elapsed() < 10000) settle(50);

    // The remaining states are laid on the main screen directly: this tool shows the look of
    // each state, the tests prove how the states come about.
    const auto show = [&](const VaultState& state, const char* name) {
        screen.applyVaultState(state);
        // save() stands first so that it runs even when ok is already false; with the operands
        // swapped, one failure would skip the later pictures.
        ok = save(window, folder, name) && ok;
    };
    show(VaultState::of(Kind::NoVault), "02-setup");
    show(VaultState::working("Decrypting shares with derived Argon2id password key..."),
         "03-working");
    show(VaultState::of(Kind::Locked), "04-unlock");
    show(VaultState::error("Incorrect password or decryption failure.", Kind::Locked),
         "05-error-notice");
    show(VaultState::unlocked({}, {}, 4, 8080), "06-unlocked");

    // The views are switched on top of the unlocked state left by the previous picture.
    screen.setActiveView(static_cast<int>(quillvex::ActiveView::recovery));
    ok = save(window, folder, "07-recovery") && ok;
    screen.setActiveView(static_cast<int>(quillvex::ActiveView::settings));
    ok = save(window, folder, "08-settings") && ok;
    screen.setActiveView(static_cast<int>(quillvex::ActiveView::dashboard));

    quillvex::ShieldState alarm;
    alarm.monitoring = true;
    alarm.alarmActive = true;
    alarm.watchedFolder = "/home/user/Documents";
    screen.applyShieldState(alarm);
    ok = save(window, folder, "09-alarm") && ok;
    // A default state clears the alarm, which would otherwise carry over into the pictures that
    // follow.
    screen.applyShieldState({});

    auto* driver = qobject_cast<quillvex::DriverDialogModel*>(
        startup.root()->property("driverDialog").value<QObject*>());
    driver->show();
    ok = save(window, folder, "10-driver-dialog") && ok;
    driver->close();

    // Set for the whole application and not put back, so the dark pictures have to come last.
    QApplication::setPalette(darkPalette());
    show(VaultState::of(Kind::NoVault), "11-dark-setup");
    show(VaultState::unlocked({}, {}, 4, 8080), "12-dark-unlocked");
    screen.chooseAddVaultEntry(0);
    ok = save(window, folder, "13-dark-add-vault-dialog") && ok;
    // The exit code is 0 only if every picture was saved.
    return ok ? 0 : 1;
}
