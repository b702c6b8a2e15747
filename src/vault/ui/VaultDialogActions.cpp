/*
 * Runs slow vault operations in the background for dialogs that may close before the answer comes.
 * Each operation gives work_ two functions: the work, which captures its own copies of the service
 * and the arguments instead of this object, and a follow-up that receives the outcome. The
 * follow-up sends events and notices through the services whatever became of the dialog, and calls
 * the dialog's own callback only while a QPointer shows that it still exists.
 */
#include "vault/ui/VaultDialogActions.h"

#include "controller/ErrorText.h"
#include "vault/VaultService.h"
#include "vault/ui/VaultDialogTexts.h"

namespace quillvex {
namespace {

namespace texts = vaultdialogtexts;

/// What a new FTP vault gave: its phrases, and the error when it failed.
struct CreatedFtpVault {
    // Can be filled together with error: a vault that was created but not mounted has both.
    std::vector<SecretString> phrases;
    // Empty means success.
    std::string error;
};

}  // namespace

VaultDialogActions::VaultDialogActions(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

QStringList VaultDialogActions::driveLetters() {
    QStringList letters;
    for (const char* letter : texts::kDriveLetters) letters << QString::fromUtf8(letter);
    return letters;
}

void VaultDialogActions::useLocalFolder(const std::filesystem::path& folder,
                                        const std::string& driveLetter, LocalFolderUse use) {
    // The folder and the letter are captured by value, because the references passed in may be
    // gone by the time the work runs.
    work_.run(
        [switchTo = services_.switchToLocalFolder, folder, driveLetter] {
            switchTo(folder, driveLetter);
            // The switch gives no result of its own; this value only fills the outcome, and the
            // follow-up looks at the error alone.
            return true;
        },
        [this, use](WorkOutcome<bool> switched) {
            if (switched.error) {
                // The dialog is gone; the notice is the only place left to say it.
                services_.showNotice(QString::fromUtf8(texts::kSwitchFailedPrefix) +
                                         QString::fromStdString(describeWorkError(switched.error)),
                                     true);
                // No event may follow a failed switch: the profile may still point at the previous
                // folder, and a reset would then concern the wrong vault.
                return;
            }
            if (use == LocalFolderUse::Create) {
                services_.sendVaultEvent(vaultevent::ResetVault{});
                services_.showNotice(QString::fromUtf8(texts::kProfileConfigured), false);
            } else {
                services_.sendVaultEvent(vaultevent::CheckVaultStatus{});
                services_.showNotice(QString::fromUtf8(texts::kProfileLoaded), false);
            }
        });
}

void VaultDialogActions::testFtpConnection(FtpSettings settings, QObject* dialog,
                                           std::function<void(bool)> done) {
    work_.run([test = services_.testFtpConnection,
               settings = std::move(settings)] { return test(settings); },
              [guard = QPointer<QObject>(dialog), done = std::move(done)](WorkOutcome<bool> ok) {
                  // The test answers yes or no; an error that escapes it still means no.
                  if (guard) done(!ok.error && *ok.value);
              });
}

void VaultDialogActions::joinFtpVault(SecretString password, std::string driveLetter,
                                      FtpSettings settings, QObject* dialog,
                                      std::function<void(bool)> done) {
    // The lambda is mutable because it wipes its own captured password, which a const call
    // operator would not allow.
    work_.run(
        [join = services_.joinFtpVault, password = std::move(password),
         driveLetter = std::move(driveLetter), settings = std::move(settings)]() mutable {
            const bool joined = join(password, driveLetter, settings);
            password.wipe();
            return joined;
        },
        [this, guard = QPointer<QObject>(dialog), done = std::move(done)](WorkOutcome<bool> ok) {
            // The error is tested first, so the value is read only when the work returned one. An
            // error counts as a plain no.
            const bool joined = !ok.error && *ok.value;
            // Stands outside the guard: the vault has been joined even if the dialog was cancelled
            // meanwhile, and the rest of the program must learn of it.
            if (joined) services_.sendVaultEvent(vaultevent::CheckVaultStatus{});
            if (guard) done(joined);
        });
}

void VaultDialogActions::createFtpVault(SecretString password, int level, std::string driveLetter,
                                        FtpSettings settings, QObject* dialog,
                                        std::function<void(const QString&)> done) {
    work_.run(
        [create = services_.createFtpVault, password = std::move(password), level,
         driveLetter = std::move(driveLetter), settings = std::move(settings)]() mutable {
            CreatedFtpVault created;
            // Failures are turned into data here instead of leaving the lambda, since an escaping
            // exception could not bring phrases and an error text back together.
            try {
                created.phrases = create(password, level, driveLetter, settings);
            } catch (const VaultCreatedButNotMounted& e) {
                // The vault exists: its phrases must still reach the user.
                created.phrases = std::move(e.backupMnemonics);
                created.error = describeError(e);
            } catch (const std::exception& e) {
                created.error = describeError(e);
            }
            // Placed after the handlers so that it is reached on success and after either kind of
            // caught failure.
            password.wipe();
            return created;
        },
        [this, guard = QPointer<QObject>(dialog),
         done = std::move(done)](WorkOutcome<CreatedFtpVault> outcome) {
            // An outcome error is one that got past the handlers above; it becomes a result
            // without phrases, so the steps below treat every failure alike.
            CreatedFtpVault created = outcome.error
                                          ? CreatedFtpVault{{}, describeWorkError(outcome.error)}
                                          : std::move(*outcome.value);
            // A vault created but not mounted has an error text: no status check is sent, the
            // dialog gets the prefixed error, and the phrases are still shown at the end.
            if (created.error.empty()) services_.sendVaultEvent(vaultevent::CheckVaultStatus{});
            if (guard) {
                // The empty string is the sign of success, so the prefix is added only when there
                // is an error to follow it.
                done(created.error.empty() ? QString()
                                           : QString::fromUtf8(texts::kCreateFailedPrefix) +
                                                 QString::fromStdString(created.error));
            }
            // Depends on neither the dialog nor the error, only on there being phrases to show.
            if (!created.phrases.empty()) services_.showRecoveryPhrases(created.phrases);
        });
}

}  // namespace quillvex
