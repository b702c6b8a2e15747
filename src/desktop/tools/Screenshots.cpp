// Starts the desktop application off-screen and saves a picture of each main state of the
// main window, for review by eye. Not part of the application; scripts/screenshots.sh runs it.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPalette>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <string>
#include <vector>

#include "biometrics/ui/FactorDialogModel.h"
#include "desktop/AppRoot.h"
#include "desktop/DesktopStartup.h"
#include "profile/PreferencesStore.h"
#include "recovery/ui/QuestionsRecoveryDialogModel.h"
#include "recovery/ui/RecoveryScreenModel.h"
#include "shell/ui/DriverDialogModel.h"
#include "shell/ui/MainScreenModel.h"
#include "shield/ShieldState.h"
#include "shield/ui/ShieldPanelModel.h"
#include "vault/ui/FtpVaultDialogModel.h"
#include "vault/ui/OpenVaultDialogModel.h"
#include "vault/ui/RecoveryPhrasesDialogModel.h"
#include "vault/ui/SetupScreenModel.h"
#include "vault/ui/UnlockScreenModel.h"

namespace {

using quillvex::VaultState;
using Kind = VaultState::Kind;

// Runs the event loop for at least the given time instead of sleeping, so bindings, animations and
// timers move on while the tool waits. The 20 ms limit bounds each pass, so the clock is read
// again soon even when events keep arriving.
void settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Waits 600 ms for transitions to end, then grabs the window and writes a PNG. An empty grab and a
// failed write both count as failure, are printed as FAILED and do not end the run. Callers write
// `save(...) && ok`, in that order, so that an earlier failure does not skip the next picture.
bool save(QQuickWindow* window, const QString& folder, const QString& name) {
    settle(600);
    const QImage image = window->grabWindow();
    const QString path = folder + "/" + name + ".png";
    const bool saved = !image.isNull() && image.save(path);
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
    return saved;
}

// The window colour is what switches the views: #1e1e1e has a lightness of 30, under the 128 at
// which SystemLook::update() draws the line. The other colours keep text readable on it wherever
// the palette is used directly.
QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor("#1e1e1e"));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor("#121212"));
    palette.setColor(QPalette::Text, Qt::white);
    return palette;
}

// Searches the window's whole object tree by objectName; null when nothing there has that name.
QObject* findNamed(QQuickWindow* window, const char* name) {
    return window->findChild<QObject*>(QString::fromLatin1(name));
}

// A popup that is not there is passed over, so this can follow a step that may not have opened
// one. The wait lets the closing finish before the next picture.
void closePopup(QQuickWindow* window, const char* name) {
    if (QObject* popup = findNamed(window, name)) QMetaObject::invokeMethod(popup, "close");
    settle(300);
}

/// A view of the QML module made on its own over the window, as a screen pushes it.
QObject* createOver(quillvex::DesktopStartup& startup, QQuickWindow* window, const char* file,
                    const QVariantMap& properties = {}) {
    // The file name is completed to a resource path, so "RecoveryModePage.qml" becomes
    // "qrc:/qt/qml/Quillvex/RecoveryModePage.qml". The component may go at the end of this
    // function; the object made from it lives on.
    QQmlComponent component(&startup.engine(),
                            QUrl(QStringLiteral("qrc:/qt/qml/Quillvex/") + file));
    // The properties are set while the object is being made, so its bindings find a `model` passed
    // here from the start.
    QObject* created = component.createWithInitialProperties(properties);
    if (created == nullptr) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    // An item is drawn only below a visual parent. Its size is copied once and does not follow the
    // window; its QObject parent stays unset, so searches from the window do not reach it.
    if (auto* item = qobject_cast<QQuickItem*>(created)) {
        item->setParentItem(window->contentItem());
        item->setSize(window->contentItem()->size());
    } else {
        // A popup draws in the window of the item it is given as parent.
        created->setParent(window->contentItem());
        created->setProperty("parent", QVariant::fromValue(window->contentItem()));
    }
    // The caller deletes the object when its pictures are taken, or it stays over the window.
    return created;
}

// A screen shown earlier may still be in the tree with its model, so the last match is taken as
// the current one; null when there is none.
template <typename Model>
Model* modelOf(QQuickWindow* window) {
    const auto models = window->findChildren<Model*>();
    return models.isEmpty() ? nullptr : models.last();
}

/// The recovery view and page with their tabs and banners, the dialogs of the "ADD VAULT"
/// menu, the recovery phrases dialog and the questions set-up dialog.
bool recoveryAndVaultDialogs(quillvex::DesktopStartup& startup, QQuickWindow* window,
                             const QString& folder, const QString& prefix) {
    using namespace quillvex;
    auto& screen = startup.root()->mainScreen();
    bool ok = true;
    // Builds names such as "30-recovery-view" from the prefix and keeps one result for all the
    // pictures of this function.
    const auto shot = [&](const char* name) { ok = save(window, folder, prefix + "-" + name) && ok; };

    screen.applyVaultState(VaultState::of(Kind::Locked));
    screen.setActiveView(static_cast<int>(ActiveView::recovery));
    settle(300);
    if (auto* view = modelOf<RecoveryScreenModel>(window)) {
        view->setMnemonic(0, "academic acid acrobat romp chubby frozen sunlight vexed width");
        shot("recovery-view");
        // Laid on the view's model as well: it follows the controller, not the main screen.
        const VaultState refused = VaultState::error(
            "Invalid recovery phrases or insufficient threshold. Please provide at least 2 "
            "correct phrases.",
            Kind::Locked);
        screen.applyVaultState(refused);
        view->applyVaultState(refused);
        shot("recovery-view-error");
        // Both models are put back, or the refusal would still show in the picture of the
        // questions tab.
        screen.applyVaultState(VaultState::of(Kind::Locked));
        view->applyVaultState(VaultState::of(Kind::Locked));
        view->showQuestionsTab();
        shot("recovery-view-questions");
    }
    // Leaves the recovery view first, so the page below is laid over the dashboard.
    screen.setActiveView(static_cast<int>(ActiveView::dashboard));

    if (QObject* page = createOver(startup, window, "RecoveryModePage.qml")) {
        shot("recovery-page");
        // The model is read from the page's own property, because the page has only a visual
        // parent in the window and modelOf() would not find it.
        if (auto* model = qobject_cast<RecoveryScreenModel*>(
                page->property("model").value<QObject*>())) {
            // Submitted with no phrase entered by this tool, to picture how the page answers.
            model->submitMnemonics();
            shot("recovery-page-refused");
            model->showQuestionsTab();
            shot("recovery-page-questions");
        }
        // The page covers the whole content area and would hide the dialogs that follow.
        delete page;
    }

    // The number picks the entry of the menu: 0 creates a vault, 1 opens one from a folder, 2 is
    // the FTP vault.
    screen.chooseAddVaultEntry(0);
    shot("create-vault-dialog");
    closePopup(window, "createVaultDialog");

    screen.chooseAddVaultEntry(1);
    settle(300);
    // The picker comes first; choosing its current folder opens the dialog.
    if (QObject* picker = findNamed(window, "openFolderPicker")) {
        QMetaObject::invokeMethod(picker, "accept");
        settle(300);
    }
    if (auto* open = modelOf<OpenVaultDialogModel>(window)) {
        // Replaces the folder that came from the picker, so the picture shows a vault-like path.
        open->setFolder(QDir::homePath() + "/Vaults/Family photos");
        shot("open-vault-dialog");
    }
    closePopup(window, "openVaultDialog");

    screen.chooseAddVaultEntry(2);
    shot("ftp-vault-dialog");
    if (auto* ftp = modelOf<FtpVaultDialogModel>(window)) {
        ftp->selectCreateMode();
        ftp->submit();  // no vault password: the message shows under the fields
        shot("ftp-vault-dialog-create");
    }
    closePopup(window, "ftpVaultDialog");

    auto* phrases = qobject_cast<RecoveryPhrasesDialogModel*>(
        startup.root()->property("recoveryPhrases").value<QObject*>());
    // Sample phrases are handed straight to the dialog's model, so no vault has to be created for
    // this picture.
    phrases->show({"academic acid acrobat romp chubby frozen sunlight vexed width obtain wealthy "
                   "dragon squeeze smell drink orbit trial peasant adapt",
                   "academic acid beard romp ceramic diagnose express pajamas grumpy tactics "
                   "hazard trust royal fiber clay sympathy blind adorn",
                   "academic acid ceramic romp client mortgage lunch verdict spit duckling amuse "
                   "glance oven silent welfare cards sweater upgrade"});
    shot("recovery-phrases-dialog");
    phrases->dismiss();
    settle(300);

    // Both callbacks do nothing, so using the dialog has no effect outside it. The model is a
    // local object that the dialog points to, which is why the dialog is deleted before this
    // function returns.
    QuestionsRecoveryDialogModel setup({[](const std::string&, const SecurityQuestionTexts&,
                                           const SecurityAnswers&) {},
                                        [] {}});
    if (QObject* dialog = createOver(startup, window, "QuestionsRecoveryDialog.qml",
                                     {{"model", QVariant::fromValue<QObject*>(&setup)}})) {
        // Making a popup does not open it, unlike a page, which shows as soon as it has a parent
        // item.
        QMetaObject::invokeMethod(dialog, "open");
        setup.setEmail("owner@example.org");
        shot("questions-recovery-dialog");
        delete dialog;
    }
    return ok;
}

}  // namespace

/// Every section of the settings screen, then the about section's update dialog.
bool settingsSections(quillvex::DesktopStartup& startup, QQuickWindow* window,
                      const QString& folder, const QString& prefix) {
    auto& screen = startup.root()->mainScreen();
    screen.setActiveView(static_cast<int>(quillvex::ActiveView::settings));
    settle(300);
    // The screen the content area shows now: a screen shown earlier may linger until deleted.
    QObject* slot = window->findChild<QObject*>(QStringLiteral("contentSlot"));
    // The objects are reached by property name. A missing property yields null, so a break at any
    // link of the chain ends in the one check below.
    QObject* settings = slot ? slot->property("item").value<QObject*>() : nullptr;
    QObject* model = settings ? settings->property("model").value<QObject*>() : nullptr;
    if (model == nullptr) {
        std::fprintf(stderr, "The settings screen did not open\n");
        return false;
    }
    bool ok = true;
    // The order must match the numbers of selectedSection, since the index picks both the section
    // and the file name: 2 under the prefix "40" gives "40-settings-ransomware".
    const char* sections[] = {"general", "system", "ransomware", "diagnostics", "recovery", "about"};
    for (int section = 0; section < 6; ++section) {
        model->setProperty("selectedSection", section);
        ok = save(window, folder, prefix + "-settings-" + sections[section]) && ok;
    }
    if (QObject* about = model->property("about").value<QObject*>()) {
        QMetaObject::invokeMethod(about, "checkForUpdates");
        // Gives the check time to answer. With the wait inside save() the picture is taken about
        // 2.1 seconds after the request and shows whatever the dialog has reached by then.
        settle(1500);
        ok = save(window, folder, prefix + "-settings-update-dialog") && ok;
        // Closed before leaving the settings, so the dialog does not stay over later pictures.
        QMetaObject::invokeMethod(about, "closeUpdateDialog");
    }
    screen.setActiveView(static_cast<int>(quillvex::ActiveView::dashboard));
    return ok;
}

namespace {

/// The setup screen with typed fields and its messages, the unlock screen of a four-factor and a
/// one-factor vault, and the face and voice dialogs opened from its tiles.
bool setupAndUnlockScreens(quillvex::DesktopStartup& startup, QQuickWindow* window,
                           const QString& folder, const QString& prefix) {
    using namespace quillvex;
    auto& screen = startup.root()->mainScreen();
    auto preferences = PreferencesStore::instance();
    bool ok = true;
    const auto shot = [&](const char* name) {
        ok = save(window, folder, prefix + "-" + name) && ok;
    };
    const auto itemNamed = [&](const char* name) {
        return window->findChild<QObject*>(QString::fromLatin1(name));
    };
    // A screen is made anew each time progress shows in between.
    const auto showAfresh = [&](VaultState::Kind kind) {
        screen.applyVaultState(VaultState::working(""));
        screen.applyVaultState(VaultState::of(kind));
        settle(300);
    };

    showAfresh(Kind::NoVault);
    const auto setups = window->findChildren<SetupScreenModel*>();
    if (!setups.isEmpty()) {
        // The last model belongs to the screen just made; an earlier one may still await deletion.
        setups.last()->selectLevel(3);
        itemNamed("setupPasswordField")->setProperty("text", QStringLiteral("Abcdefgh"));
        // One letter short of the password above, seven against eight, so generate() meets two
        // entries that differ and the picture shows the message for it.
        itemNamed("setupConfirmField")->setProperty("text", QStringLiteral("Abcdefg"));
        setups.last()->generate();
        shot("setup-typed-mismatch");
    }

    // Stored before the unlock screen is made anew, so that the new screen starts with four
    // factors.
    preferences->setInt(prefkeys::kAuthLevel, 4);
    showAfresh(Kind::Locked);
    const auto unlocks = window->findChildren<UnlockScreenModel*>();
    if (!unlocks.isEmpty()) {
        UnlockScreenModel* unlock = unlocks.last();
        unlock->setFactorChecked(QStringLiteral("fingerprint"), true);
        itemNamed("unlockPasswordField")->setProperty("text", QStringLiteral("secret"));
        settle(300);
        shot("unlock-4fa");
        // Ticking a factor opens its dialog. Each is closed before the next is ticked, so the
        // pictures "face-dialog" and "voice-dialog" show one dialog each.
        for (const char* factor : {"face", "voice"}) {
            unlock->setFactorChecked(QString::fromLatin1(factor), true);
            shot((std::string(factor) + "-dialog").c_str());
            if (auto* dialog = qobject_cast<FactorDialogModel*>(unlock->dialog())) dialog->close();
            settle(300);
        }
    }
    preferences->setInt(prefkeys::kAuthLevel, 1);
    showAfresh(Kind::Locked);
    shot("unlock-1fa");
    // Takes the key out again, so the level set for the pictures does not remain in the stored
    // preferences.
    preferences->remove(prefkeys::kAuthLevel);
    return ok;
}

}  // namespace

// Takes the pictures in a fixed sequence on one running application, so each step has to clear
// what it laid on the window before the next begins. The first argument names the target folder,
// "screenshots" under the current directory by default. The exit status is 1 when startup fails or
// a picture could not be saved, otherwise 0.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillvex"));
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    // The result is not looked at here: a folder that could not be made shows up as failed saves.
    QDir().mkpath(folder);

    quillvex::DesktopStartup startup({{}, QUrl(QStringLiteral("https://example.org/driver"))});
    if (!startup.run()) {
        std::fprintf(stderr, "%s\n", qPrintable(startup.errorMessage()));
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(startup.engine().rootObjects().first());
    auto& screen = startup.root()->mainScreen();
    bool ok = save(window, folder, "01-initializing");

    // Waits up to ten seconds for the application's own start to finish. A state arriving from it
    // later would replace the ones laid on by hand below.
    QElapsedTimer waited;
    waited.start();
    while (screen.vaultStateKind() == "Initializing" && waited.elapsed() < 10000) settle(50);

    // The remaining states are laid on the main screen directly: this tool shows the look of
    // each state, the tests prove how the states come about.
    const auto show = [&](const VaultState& state, const char* name) {
        screen.applyVaultState(state);
        ok = save(window, folder, name) && ok;
    };
    show(VaultState::of(Kind::NoVault), "02-setup");
    show(VaultState::working("Decrypting shares with derived Argon2id password key..."),
         "03-working");
    show(VaultState::of(Kind::Locked), "04-unlock");
    show(VaultState::error("Incorrect password or decryption failure.", Kind::Locked),
         "05-error-notice");
    show(VaultState::unlocked({}, {}, 4, 8080), "06-unlocked");

    screen.setActiveView(static_cast<int>(quillvex::ActiveView::recovery));
    ok = save(window, folder, "07-recovery") && ok;
    screen.setActiveView(static_cast<int>(quillvex::ActiveView::settings));
    ok = save(window, folder, "08-settings") && ok;
    screen.setActiveView(static_cast<int>(quillvex::ActiveView::dashboard));

    // The unlocked vault right after creation, and the shield panel in each phase (laid on
    // the panel's model, as the states above are laid on the main screen).
    const std::vector<std::string> phrases = {
        "academic acid acrobat romp chubby frozen sunlight vexed width obtain wealthy",
        "academic acid beard romp ceramic diagnose express pajamas grumpy tactics hazard",
        "academic acid ceramic romp client mortgage lunch verdict spit duckling amuse"};
    // Applies the state to every panel model in the window, as a panel from an earlier screen may
    // still exist beside the current one.
    const auto showShield = [&](const quillvex::ShieldState& state, const char* name) {
        for (auto* panel : window->findChildren<quillvex::ShieldPanelModel*>())
            panel->applyState(state);
        ok = save(window, folder, name) && ok;
    };
    const auto shieldPhases = [&](const char* prefix) {
        quillvex::ShieldState calibrating;
        calibrating.monitoring = true;
        calibrating.calibrating = true;
        // Part-way through, about 23 percent, so the progress display is neither empty nor full.
        calibrating.calibrationProgress = 7.0 / 30;
        calibrating.watchedFolder = "/home/user/Documents/Projects/Quarterly reports 2026";
        showShield(calibrating, (std::string(prefix) + "-shield-calibrating").c_str());
        // Copied from the calibrating state to keep the monitoring flag and the watched folder;
        // only the calibration fields are changed.
        quillvex::ShieldState active = calibrating;
        active.calibrating = false;
        active.calibrationProgress = 1;
        for (double score : {0.12, 0.18, 0.22, 0.31, 0.27, 0.35, 0.41, 0.52, 0.47, 0.58, 0.61,
                             0.66, 0.44, 0.29, 0.2, 0.25})
            active.scoreHistory.push_back(score);
        // The current score is the last of the history, 0.25, so the figure and the end of the
        // curve agree. The highest of the sixteen values is 0.66.
        active.anomalyScore = active.scoreHistory.back();
        active.featureHistory = {{0.4, 0, 0.2, 0.5, 12.7}};
        showShield(active, (std::string(prefix) + "-shield-active").c_str());
        // A default state stands for the panel with monitoring off.
        showShield({}, (std::string(prefix) + "-shield-inactive").c_str());
    };
    show(VaultState::unlocked(phrases, {}, 1, 8080), "20-unlocked-backup-phrases");
    show(VaultState::unlocked({}, {true, "", "", ""}, 4, 8080), "21-unlocked-trusted");
    shieldPhases("22");

    quillvex::ShieldState alarm;
    alarm.monitoring = true;
    alarm.alarmActive = true;
    alarm.watchedFolder = "/home/user/Documents";
    // The alarm goes to the main screen's model, not to the panels as the phases above do.
    screen.applyShieldState(alarm);
    ok = save(window, folder, "09-alarm") && ok;
    // Clears the alarm, which would otherwise still be set for the driver dialog's picture.
    screen.applyShieldState({});

    auto* driver = qobject_cast<quillvex::DriverDialogModel*>(
        startup.root()->property("driverDialog").value<QObject*>());
    driver->show();
    ok = save(window, folder, "10-driver-dialog") && ok;
    driver->close();

    // Changing the palette sends the application an event that SystemLook listens for, so the open
    // window turns dark without a restart. The pictures up to the add-vault dialog rely on it
    // staying set.
    QApplication::setPalette(darkPalette());
    show(VaultState::of(Kind::NoVault), "11-dark-setup");
    show(VaultState::unlocked({}, {}, 4, 8080), "12-dark-unlocked");
    show(VaultState::unlocked(phrases, {}, 1, 8080), "23-dark-unlocked-backup-phrases");
    shieldPhases("24-dark");
    screen.applyShieldState(alarm);
    ok = save(window, folder, "25-dark-alarm") && ok;
    screen.applyShieldState({});
    screen.chooseAddVaultEntry(0);
    ok = save(window, folder, "13-dark-add-vault-dialog") && ok;
    closePopup(window, "createVaultDialog");

    // One set of pictures in the light palette under `light`, then in the dark under `dark`.
    using Pictures =
        bool (*)(quillvex::DesktopStartup&, QQuickWindow*, const QString&, const QString&);
    // Runs `take` once for each palette, with the prefix keeping the files apart:
    // "30-recovery-view" and "50-dark-recovery-view". The light palette is set explicitly each
    // time because the step before leaves the dark one in place.
    const auto inBothPalettes = [&](Pictures take, const char* light, const char* dark) {
        QApplication::setPalette(QPalette());
        ok = take(startup, window, folder, light) && ok;
        QApplication::setPalette(darkPalette());
        ok = take(startup, window, folder, dark) && ok;
    };
    // Recovery screens and the vault dialogs; the settings screen; the setup and unlock
    // screens with the face and voice dialogs.
    inBothPalettes(recoveryAndVaultDialogs, "30", "50-dark");
    inBothPalettes(settingsSections, "40", "60-dark");
    // Last of the three sets; it leaves the main screen on the locked vault instead of returning
    // to the dashboard.
    inBothPalettes(setupAndUnlockScreens, "70", "80-dark");
    return ok ? 0 : 1;
}
