/*
 * Holds the editable copy of the settings while the screen is open and writes it back in two ways.
 * The folder, drive letter, sensitivity and auto-lock time change only in memory until save()
 * sends them off together; the switches go through writeSwitch(), which stores one key at once.
 * Both ways run a blocking step off the user interface thread and update the members in a second
 * step that receives its outcome. The lists of choices come from shared tables, and the setters by
 * index check their range against the same tables.
 */
#include "settings/ui/SettingsScreenModel.h"

#include <algorithm>

#include "controller/ErrorText.h"
#include "profile/PreferencesStore.h"
#include "settings/SettingsChoices.h"
#include "settings/ui/AboutSectionModel.h"
#include "settings/ui/HardwareScanModel.h"
#include "settings/ui/PasswordCardModel.h"
#include "settings/ui/RecoveryCardModel.h"
#include "settings/ui/SettingsTexts.h"
#include "shell/ui/NoticeCenter.h"
#include "shell/ui/RunAtStartupSwitch.h"
#include "ui/NavigationTypes.h"

namespace quillvex {
namespace {

namespace texts = settingstexts;
namespace choices = settingschoices;

// The length is passed along because a string_view need not end in a null character.
QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Setting the parent hands over ownership: Qt deletes the part together with the screen. A part
// that is null is skipped, so a screen can be built without it.
void adopt(QObject* part, QObject* parent) {
    if (part != nullptr) part->setParent(parent);
}

}  // namespace

// The steps take the scheduler from the member services_, since the parameter has been moved from
// by then. This relies on services_ being declared before steps_ in the class.
SettingsScreenModel::SettingsScreenModel(Services services, Parts parts, QObject* parent)
    : QObject(parent), services_(std::move(services)), parts_(parts), steps_(services_.scheduler) {
    adopt(parts_.runAtStartup, this);
    adopt(parts_.hardware, this);
    adopt(parts_.recovery, this);
    adopt(parts_.password, this);
    adopt(parts_.about, this);
    // The connection needs a real sender, so it is made only when the about part exists. Its quit
    // request is passed on as the screen's own signal.
    if (parts_.about != nullptr) {
        connect(parts_.about, &AboutSectionModel::quitRequested, this,
                &SettingsScreenModel::quitRequested);
    }

    // Unlike the parts, the preferences are required: they are used without a null check.
    const PreferencesStore& preferences = *services_.preferences;
    // Taken through UTF-16 so that letters outside the system's narrow code page survive on
    // Windows, where path::string() would convert to that code page.
    vaultFolder_ = QString::fromStdU16String(preferences.vaultPath().u16string());
    driveLetter_ = QString::fromStdString(preferences.driveLetter());
    sensitivity_ = preferences.monitorSensitivity();
    autoLockMinutes_ = preferences.autoLockMinutes();
    if (parts_.runAtStartup != nullptr) parts_.runAtStartup->refresh();
    minimizeToTray_ = preferences.minimizeToTray();
    lockOnScreenLock_ = preferences.lockOnScreenLock();
    lockOnSleep_ = preferences.lockOnSleep();
    lockOnSessionEnd_ = preferences.lockOnSessionEnd();
    if (parts_.hardware != nullptr) parts_.hardware->scan();
}

// Each value becomes a QString inside its QVariant, read as UTF-8. The view finds the words by
// these keys, so a key and its reader must change together.
QVariantMap SettingsScreenModel::texts() const {
    return {
        {"heading", texts::kHeading},
        {"cancel", texts::kCancel},
        {"save", texts::kSave},
        {"generalHeading", texts::kGeneralHeading},
        {"vaultFolderLabel", texts::kVaultFolderLabel},
        {"driveLetterLabel", texts::kDriveLetterLabel},
        {"autoLockLabel", texts::kAutoLockLabel},
        {"systemHeading", texts::kSystemHeading},
        {"runAtStartupTitle", texts::kRunAtStartupTitle},
        {"runAtStartupSubtitle", texts::kRunAtStartupSubtitle},
        {"minimizeToTrayTitle", texts::kMinimizeToTrayTitle},
        {"minimizeToTraySubtitle", texts::kMinimizeToTraySubtitle},
        {"lockOnScreenLockTitle", texts::kLockOnScreenLockTitle},
        {"lockOnScreenLockSubtitle", texts::kLockOnScreenLockSubtitle},
        {"lockOnSleepTitle", texts::kLockOnSleepTitle},
        {"lockOnSleepSubtitle", texts::kLockOnSleepSubtitle},
        {"lockOnSessionEndTitle", texts::kLockOnSessionEndTitle},
        {"lockOnSessionEndSubtitle", texts::kLockOnSessionEndSubtitle},
        {"ransomwareHeading", texts::kRansomwareHeading},
        {"ransomwareExplanation", texts::kRansomwareExplanation},
        {"diagnosticsHeading", texts::kDiagnosticsHeading},
    };
}

QStringList SettingsScreenModel::sections() const {
    // In the order of SettingsSection.
    return {texts::kSectionGeneral,     texts::kSectionSystem,   texts::kSectionRansomware,
            texts::kSectionDiagnostics, texts::kSectionRecovery, texts::kSectionAbout};
}

void SettingsScreenModel::selectSection(int section) {
    // The limit follows the list itself: with six sections, 0 to 5 are taken and -1 or 6 is
    // ignored. Choosing the current section again emits nothing.
    if (section < 0 || section >= sections().size() || section == selectedSection_) return;
    selectedSection_ = section;
    emit sectionChanged();
}

void SettingsScreenModel::setVaultFolder(const QString& folder) {
    // Without a change there is no signal, which keeps a two-way bound text field from answering
    // its own update.
    if (folder == vaultFolder_) return;
    vaultFolder_ = folder;
    emit valuesChanged();
}

void SettingsScreenModel::chooseFolder(const QUrl& folder) {
    if (folder.isEmpty()) return;
    setVaultFolder(folder.isLocalFile() ? folder.toLocalFile() : folder.toString());
}

QStringList SettingsScreenModel::driveLetters() const {
    QStringList letters;
    for (auto letter : choices::kDriveLetters) letters << fromView(letter);
    return letters;
}

// Compares text exactly, including case, and indexOf gives -1 for a letter that is not listed.
// Such a letter stays in driveLetter_ and is saved unchanged unless the user picks another.
int SettingsScreenModel::driveLetterIndex() const {
    return static_cast<int>(driveLetters().indexOf(driveLetter_));
}

void SettingsScreenModel::chooseDriveLetter(int index) {
    // Guards the table access below. It also drops the -1 that driveLetterIndex() gives for an
    // unlisted letter, so writing that index back does not alter the stored value.
    if (index < 0 || index >= static_cast<int>(choices::kDriveLetters.size())) return;
    const QString letter = fromView(choices::kDriveLetters[static_cast<std::size_t>(index)]);
    if (letter == driveLetter_) return;
    driveLetter_ = letter;
    emit valuesChanged();
}

QStringList SettingsScreenModel::autoLockLabels() const {
    QStringList labels;
    for (const auto& choice : choices::kAutoLockChoices) labels << fromView(choice.label);
    return labels;
}

// Looks up by minutes, not by label, and the distance from the start of the table is the index.
// The labels are built from the same table in the same order, so the index fits both.
int SettingsScreenModel::autoLockIndex() const {
    const auto found =
        std::find_if(choices::kAutoLockChoices.begin(), choices::kAutoLockChoices.end(),
                     [&](const auto& choice) { return choice.minutes == autoLockMinutes_; });
    if (found == choices::kAutoLockChoices.end()) return -1;
    return static_cast<int>(found - choices::kAutoLockChoices.begin());
}

void SettingsScreenModel::chooseAutoLock(int index) {
    if (index < 0 || index >= static_cast<int>(choices::kAutoLockChoices.size())) return;
    // The index is turned into minutes at once. Only the minutes are kept and saved, so reordering
    // the table does not change the meaning of a stored setting.
    const std::int64_t minutes = choices::kAutoLockChoices[static_cast<std::size_t>(index)].minutes;
    if (minutes == autoLockMinutes_) return;
    autoLockMinutes_ = minutes;
    emit valuesChanged();
}

void SettingsScreenModel::setSensitivity(double value) {
    // The slider cannot leave its range; a value from elsewhere is kept inside it too.
    const double bounded = std::clamp(value, choices::kMinSensitivity, choices::kMaxSensitivity);
    // Compared after the clamp: when the value already stands at the maximum, a still larger one
    // changes nothing and emits nothing.
    if (bounded == sensitivity_) return;
    sensitivity_ = bounded;
    emit valuesChanged();
}

// Rounds for display only: 0.5 reads "0.50" and 0.126 reads "0.13", while save() writes the full
// value.
QString SettingsScreenModel::sensitivityText() const {
    return QString::number(sensitivity_, 'f', 2);
}
double SettingsScreenModel::sensitivityMin() const {
    return choices::kMinSensitivity;
}
double SettingsScreenModel::sensitivityMax() const {
    return choices::kMaxSensitivity;
}

// One routine serves the four switches: the caller names the stored key, the member that mirrors
// it and the signal that announces it. For example, if a switch that is on is clicked off and the
// write fails, the member stays true, the signal still fires, and the view reads true again.
void SettingsScreenModel::writeSwitch(std::string_view key, bool on,
                                      bool SettingsScreenModel::*shown,
                                      void (SettingsScreenModel::*changed)()) {
    // The first step captures the preferences pointer and plain values, not the model, so the
    // write does not touch the screen's members from another thread.
    steps_.offUiThread(
        [preferences = services_.preferences, key, on] {
            preferences->setBool(key, on);
            return true;
        },
        [this, on, shown, changed](Outcome<bool> written) {
            // Emitted either way, so a switch that moved on click shows the stored state.
            if (written.ok()) this->*shown = on;
            emit(this->*changed)();
        });
}

void SettingsScreenModel::setMinimizeToTray(bool on) {
    writeSwitch(prefkeys::kMinimizeToTray, on, &SettingsScreenModel::minimizeToTray_,
                &SettingsScreenModel::minimizeToTrayChanged);
}

// The three lock switches share one signal, so a change to one makes the view read all three
// again.
void SettingsScreenModel::setLockOnScreenLock(bool on) {
    writeSwitch(prefkeys::kLockOnScreenLock, on, &SettingsScreenModel::lockOnScreenLock_,
                &SettingsScreenModel::lockSwitchesChanged);
}

void SettingsScreenModel::setLockOnSleep(bool on) {
    writeSwitch(prefkeys::kLockOnSleep, on, &SettingsScreenModel::lockOnSleep_,
                &SettingsScreenModel::lockSwitchesChanged);
}

void SettingsScreenModel::setLockOnSessionEnd(bool on) {
    writeSwitch(prefkeys::kLockOnSessionEnd, on, &SettingsScreenModel::lockOnSessionEnd_,
                &SettingsScreenModel::lockSwitchesChanged);
}

void SettingsScreenModel::save() {
    // One save at a time: a second press is ignored until the outcome of the first has arrived.
    if (saving_) return;
    // Untrimmed on purpose: the folder is taken as typed.
    const std::string folder = vaultFolder_.toStdString();
    if (folder.empty()) return;
    saving_ = true;
    emit savingChanged();
    // The values are copied here, so edits made while the save runs do not reach it. The location
    // is set first; if that throws, the sensitivity and the auto-lock time are not written.
    steps_.offUiThread(
        [services = services_, folder, letter = driveLetter_.toStdString(),
         sensitivity = sensitivity_, minutes = autoLockMinutes_] {
            services.setLocalVaultLocation(folder, letter);
            services.preferences->setReal(prefkeys::kMonitorSensitivity, sensitivity);
            services.preferences->setInt(prefkeys::kAutoLockMinutes, minutes);
            return true;
        },
        [this](Outcome<bool> saved) {
            // Cleared before the outcome is looked at, so that the user can press save again after
            // a failure.
            saving_ = false;
            emit savingChanged();
            if (!saved.ok()) {
                // The screen stays open with the values as typed, so nothing is lost and the
                // user learns why the save did not happen.
                services_.notices->show(QString::fromUtf8(texts::kSaveFailedPrefix) +
                                            QString::fromStdString(saved.error),
                                        NoticeCenter::Tone::Error);
                return;
            }
            // Asked only after a successful save, when the new folder and letter are in place. The
            // notice comes before the close request, since closing ends this screen.
            services_.checkVaultStatus();
            services_.notices->show(QString::fromUtf8(texts::kSaved), NoticeCenter::Tone::Success);
            emit closeRequested();
        });
}

QObject* SettingsScreenModel::runAtStartupObject() const {
    return parts_.runAtStartup;
}
QObject* SettingsScreenModel::hardwareObject() const {
    return parts_.hardware;
}
QObject* SettingsScreenModel::passwordObject() const {
    return parts_.password;
}

QObject* SettingsScreenModel::recoveryObject() const {
    return parts_.recovery;
}
QObject* SettingsScreenModel::aboutObject() const {
    return parts_.about;
}

}  // namespace quillvex
