/*
 * Turns a vault profile, read once at construction, into the lines and actions of the unlocked
 * page. Buttons do no work of their own: each one calls a function from the injected services,
 * with locking sent as an event. The drive's folder is looked up once for the explore address,
 * while the displayed drive name is worked out again on each call. The three setters share one
 * change signal and raise it only when the value differs.
 */
#include "vault/ui/UnlockedVaultModel.h"

#include "ui/QtSecret.h"
#include "ui/QtText.h"
#include "vault/ui/UnlockedVaultTexts.h"

namespace quillvex {

// The profile is read through services_, so services_ must stay declared before profile_ in the
// class: members are initialised in declaration order. readProfile and driveFolder are called here
// without a check and must be set.
UnlockedVaultModel::UnlockedVaultModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), profile_(services_.readProfile()) {
    // Without a folder exploreUrl_ stays empty, which is how explore() later knows there is
    // nothing to open.
    if (const auto folder = services_.driveFolder(profile_.driveLetter))
        exploreUrl_ = QUrl::fromLocalFile(QString::fromStdString(folder->string()));
}

void UnlockedVaultModel::explore() {
    if (exploreUrl_.isEmpty() || !services_.openDrive) return;
    services_.openDrive(profile_.driveLetter, exploreUrl_);
}

void UnlockedVaultModel::copyServerAddress() {
    if (!services_.serverAddress || !services_.copyText) return;
    const SecretString address = services_.serverAddress();
    // An empty address means no server runs; returning here leaves the clipboard's present content
    // alone.
    if (address.empty()) return;
    QString text = qsSecret(address.view());
    services_.copyText(text);
    // The converted text carries the server's login, so this copy is wiped once copyText has
    // returned.
    wipe(text);
}

void UnlockedVaultModel::lock() {
    services_.sendVaultEvent(vaultevent::LockVault{});
}

void UnlockedVaultModel::lockAnyway() {
    // The same event as lock(), told apart only by the force flag.
    services_.sendVaultEvent(vaultevent::LockVault{.force = true});
}

void UnlockedVaultModel::setLockRefused(bool refused) {
    // Setting the same value again raises no signal. stateChanged notifies for every changeable
    // property at once, so a needless one would make the view re-read them all.
    if (refused == lockRefused_) return;
    lockRefused_ = refused;
    emit stateChanged();
}

QString UnlockedVaultModel::mountedOn() const {
    return qs(unlockedvaulttexts::kMountedOnPrefix) + driveName();
}

QString UnlockedVaultModel::driveName() const {
#ifdef _WIN32
    return qs(profile_.driveLetter);
#else
    // Outside Windows the drive is a folder; the home folder is written "~", as a shell does.
    const auto folder =
        services_.driveFolder ? services_.driveFolder(profile_.driveLetter) : std::nullopt;
    if (!folder) return qs(profile_.driveLetter);
    const QString path = QString::fromStdString(folder->string());
    const QString home = qEnvironmentVariable("HOME");
    // The added slash keeps the match to whole folder names: with HOME=/home/sam, /home/sam/Vault
    // becomes ~/Vault, while /home/sammy/Vault stays as it is. An unset HOME is ruled out first,
    // as every absolute path would match a bare slash.
    if (!home.isEmpty() && (path == home || path.startsWith(home + '/')))
        return '~' + path.mid(home.size());
    return path;
#endif
}

QString UnlockedVaultModel::storageLine() const {
    namespace t = unlockedvaulttexts;
    // Any storage type other than exactly "ftp" is described as a local vault.
    const bool ftp = profile_.storageType == "ftp";
    QString middle = ftp ? qs(t::kFtpMiddle) : qs(t::kLocalMiddle);
#ifndef _WIN32
    // Relies on both middle pieces starting with the backslash. Only that character goes and the
    // space after it stays, giving for example "Files in ~/Vault are encrypted on /data/v and
    // synced in real-time."
    middle.remove(0, 1);  // the backslash of a Windows drive's root
#endif
    return qs(t::kFilesInPrefix) + driveName() + middle +
           (ftp ? qs(profile_.ftpHost) : qs(profile_.vaultPath)) + qs(t::kSyncedSuffix);
}

void UnlockedVaultModel::setBackupPhrases(const QStringList& phrases) {
    if (phrases == backupPhrases_) return;
    backupPhrases_ = phrases;
    emit stateChanged();
}

void UnlockedVaultModel::setDeviceTrusted(bool trusted) {
    if (trusted == deviceTrusted_) return;
    deviceTrusted_ = trusted;
    emit stateChanged();
}

QString UnlockedVaultModel::deviceStatus() const {
    return qs(deviceTrusted_ ? unlockedvaulttexts::kTrusted : unlockedvaulttexts::kUntrusted);
}

QString UnlockedVaultModel::copyAllText() const {
    return backupPhrases_.join(QStringLiteral("\n\n"));
}

QVariantMap UnlockedVaultModel::texts() const {
    namespace t = unlockedvaulttexts;
    // The view finds these entries by string key, so the compiler does not notice a key renamed on
    // one side only.
    return {{"title", qs(t::kTitle)},
            {"subtitle", qs(t::kSubtitle)},
            {"lock", qs(t::kLock)},
            {"lockAnyway", qs(t::kLockAnyway)},
            {"explore", qs(t::kExplore)},
            {"copyAddress", qs(t::kCopyAddress)},
            {"capacityNote", qs(t::kCapacityNote)},
            {"deviceCaption", qs(t::kDeviceCaption)},
            {"deviceStatusLabel", qs(t::kDeviceStatusLabel)},
            {"tpmLabel", qs(t::kTpmLabel)},
            {"tpmValue", qs(t::kTpmValue)},
            {"phrasesCaption", qs(t::kPhrasesCaption)},
            {"copyAll", qs(t::kCopyAll)}};
}

}  // namespace quillvex
