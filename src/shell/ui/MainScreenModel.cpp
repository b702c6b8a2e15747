/*
 * Turns vault and shield states and the user's navigation into the properties the main screen
 * draws. Each new vault state or view is stored first, then redraw derives the route, header and
 * vault card from it, and a new vault state is finally announced by dialog or notice. Shield
 * states take a separate path that touches just the alarm. The notice, dialog and tray services
 * are plain pointers that this model uses without a null check, so they must be set and stay alive
 * while it works.
 */
#include "shell/ui/MainScreenModel.h"

#include <array>

#include "controller/VaultController.h"
#include "shell/ui/DriverDialogModel.h"
#include "shell/ui/ErrorAnnouncement.h"
#include "shell/ui/NoticeCenter.h"
#include "shell/ui/ShellTexts.h"
#include "shell/ui/WindowTrayHandler.h"
#include "shield/ShieldController.h"
#include "ui/QtSecret.h"
#include "ui/QtText.h"

namespace quillvex {
namespace {

// The label is both the menu text and the title of the dialog it opens.
struct AddVaultEntry {
    const char* label;
    const char* dialog;
};

// The position in this table is the index that chooseAddVaultEntry receives, so the menu and the
// lookup stay in step.
constexpr std::array<AddVaultEntry, 3> kAddVaultEntries = {{
    {shelltexts::kCreateNewVault, "CreateVaultDialog"},
    {shelltexts::kOpenExistingVault, "OpenVaultDialog"},
    {shelltexts::kAddFtpDrive, "FtpVaultDialog"},
}};

}  // namespace

// steps_ reads the scheduler from services_, as the parameter has been moved from by then;
// services_ must therefore stay declared before steps_. The first redraw already calls
// readProfile, so it has to be set at construction.
MainScreenModel::MainScreenModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), steps_(services_.scheduler) {
    redraw();
}

void MainScreenModel::follow(VaultController& controller) {
    connect(&controller, &VaultController::stateChanged, this,
            [this, &controller] { applyVaultState(controller.state()); });
    // The signal reports later changes only, so the current state is applied by hand. An error
    // already standing is announced here too.
    applyVaultState(controller.state());
}

void MainScreenModel::follow(ShieldController& shield) {
    connect(&shield, &ShieldController::stateChanged, this,
            [this](const ShieldState& state) { applyShieldState(state); });
    // Fills in the alarm as it stands now, without waiting for the next change.
    applyShieldState(shield.state());
}

void MainScreenModel::start() {
    services_.windowTray->start();
    checkDriver();
    services_.sendVaultEvent(vaultevent::CheckVaultStatus{});
}

void MainScreenModel::checkDriver() {
    // The check is copied into the background step, so that step does not reach into the model;
    // the dialog is opened from the second callback.
    steps_.offUiThread([check = services_.isDriverInstalled] { return check(); },
                       [this](Outcome<bool> installed) {
                           // A check that failed says nothing about the driver: no dialog.
                           if (installed.ok() && !*installed.value) services_.driverDialog->show();
                       });
}

void MainScreenModel::closeSettings() {
    services_.windowTray->reloadMinimizeToTray();
    setActiveView(static_cast<int>(ActiveView::dashboard));
}

void MainScreenModel::quitApplication() {
    services_.windowTray->quit();
}

void MainScreenModel::chooseAddVaultEntry(int index) {
    // The index comes from the view. With three entries 0 to 2 are accepted, and -1 or 3 does
    // nothing.
    if (index < 0 || index >= static_cast<int>(kAddVaultEntries.size())) return;
    const auto& entry = kAddVaultEntries[static_cast<std::size_t>(index)];
    emit vaultDialogRequested(qs(entry.dialog), qs(entry.label));
}

void MainScreenModel::applyVaultState(const VaultState& state) {
    // The state must be stored before the signal, since its listeners read it back through the
    // getters. Route and header are still the old ones until redraw, which runs before the
    // announcement so that a dialog or notice appears over current content.
    state_ = state;
    emit vaultStateChanged();
    redraw();
    const ErrorAnnouncement announcement = announcementFor(state);
    switch (announcement.kind) {
        case ErrorAnnouncement::Kind::DriverDialog:
            services_.driverDialog->show();
            break;
        case ErrorAnnouncement::Kind::Notice:
            // An unlock that carries a message also arrives here and is shown in the error tone.
            services_.notices->show(QString::fromStdString(announcement.message),
                                    NoticeCenter::Tone::Error, true);
            break;
        case ErrorAnnouncement::Kind::None:
            break;
    }
}

void MainScreenModel::applyShieldState(const ShieldState& state) {
    // A shield without a watched folder still gives the alarm layer a text to show.
    const QString folder = state.watchedFolder
                               ? QString::fromStdString(state.watchedFolder->string())
                               : qs(shelltexts::kUnknownPath);
    // States that differ in other fields are dropped here, but a new folder under an unchanged
    // alarm is signalled.
    if (state.alarmActive == alarmActive_ && folder == alarmFolder_) return;
    alarmActive_ = state.alarmActive;
    alarmFolder_ = folder;
    emit alarmChanged();
}

void MainScreenModel::setActiveView(int view) {
    // The range check relies on dashboard being the lowest and settings the highest value of
    // ActiveView; a view added outside them would be refused.
    if (view < static_cast<int>(ActiveView::dashboard) ||
        view > static_cast<int>(ActiveView::settings))
        return;
    if (static_cast<ActiveView>(view) == activeView_) return;
    activeView_ = static_cast<ActiveView>(view);
    emit activeViewChanged();
    redraw();
}

// Route and header are signalled on every call, even when they come out the same. It needs
// activeView_ and state_ to be up to date, so callers set them first.
void MainScreenModel::redraw() {
    route_ = contentRouteFor(activeView_, state_);
    // A lock that could not save every file leaves the vault open under its error.
    header_ = contentHeaderFor(activeView_,
                               state_.isUnlocked() ? VaultState::Kind::Unlocked : state_.kind);
    emit contentChanged();
    // The profile may have changed behind the card (dialogs, settings): read it anew.
    const VaultCard card = vaultCardFor(state_.kind, services_.readProfile());
    // Comparing first keeps the view from redrawing the card when the fresh profile gives the same
    // one.
    if (card != card_) {
        card_ = card;
        emit vaultCardChanged();
    }
}

QString MainScreenModel::vaultStateKind() const {
    return qs(VaultState::kindName(state_.kind));
}

// The whole state as one map for QML. A missing port becomes an invalid QVariant, which QML sees
// as undefined and not as 0.
QVariantMap MainScreenModel::vaultState() const {
    QStringList mnemonics;
    for (const auto& phrase : state_.backupMnemonics) mnemonics << qsSecret(phrase);
    return {{"kind", vaultStateKind()},
            {"message", QString::fromStdString(state_.message)},
            {"backupMnemonics", mnemonics},
            {"isTrusted", state_.trust.isTrusted},
            {"authLevel", state_.authLevel},
            {"port", state_.port ? QVariant(int(*state_.port)) : QVariant()},
            {"fallback", qs(VaultState::kindName(state_.fallback))}};
}

// Empty for the progress card and the unknown state; the view then uses contentShowsProgress and
// contentMessage.
QString MainScreenModel::contentScreen() const {
    return qs(contentScreenName(route_.kind));
}

QString MainScreenModel::headerTone() const {
    switch (header_.tone) {
        case HeaderTone::Success:
            return QStringLiteral("success");
        case HeaderTone::Danger:
            return QStringLiteral("danger");
        case HeaderTone::Neutral:
            break;
    }
    return QStringLiteral("neutral");
}

// The "view" number is the ActiveView value, so the view can assign it to activeView as it is.
QVariantList MainScreenModel::navigationEntries() const {
    const auto entry = [](const char* label, const char* icon, ActiveView view) {
        return QVariantMap{
            {"label", qs(label)}, {"icon", qs(icon)}, {"view", static_cast<int>(view)}};
    };
    return {entry(shelltexts::kNavDashboard, "dashboard", ActiveView::dashboard),
            entry(shelltexts::kNavRecovery, "restore", ActiveView::recovery),
            entry(shelltexts::kNavSettings, "settings", ActiveView::settings)};
}

// Keeps the table's order, which makes a row's index valid for chooseAddVaultEntry.
QVariantList MainScreenModel::addVaultMenu() const {
    QVariantList menu;
    for (const auto& entry : kAddVaultEntries)
        menu << QVariantMap{{"label", qs(entry.label)}, {"dialog", qs(entry.dialog)}};
    return menu;
}

QVariantMap MainScreenModel::texts() const {
    namespace t = shelltexts;
    return {{"titleBarTitle", qs(t::kTitleBarTitle)},
            {"clientCaption", qs(t::kClientCaption)},
            {"currentVaultCaption", qs(t::kCurrentVaultCaption)},
            {"noVaults", qs(t::kNoVaults)},
            {"addVault", qs(t::kAddVault)},
            {"addVaultTooltip", qs(t::kAddVaultTooltip)},
            {"progressCaption", qs(t::kProgressCaption)}};
}

}  // namespace quillvex
