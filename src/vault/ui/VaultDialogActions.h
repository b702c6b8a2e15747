#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controller/VaultEvent.h"
#include "crypto/SecretString.h"
#include "recovery/ui/BackgroundWork.h"
#include "store/ftp/FtpSettings.h"

namespace quillvex {

/// The vault operations of the "ADD VAULT" dialogs, run for them by an object that lives as
/// long as the main window. A local dialog closes before its work starts, and an FTP dialog
/// may be cancelled while it connects: what must still follow (the status check, the notices,
/// the backup phrases of a new vault) does not depend on the dialog being there. A dialog gets
/// its own answer only while it still exists.
class VaultDialogActions : public QObject {
    Q_OBJECT

  public:
    /// The blocking members run on a worker thread, the others on the user-interface thread.
    struct Services {
        /// The profile's vault folder and drive letter, as the dialogs open with them.
        std::function<std::filesystem::path()> vaultPath;
        std::function<std::string()> driveLetter;
        /// Whether a folder already holds vault files (blocking but quick: a few look-ups).
        std::function<bool(const std::filesystem::path&)> folderHoldsVault;
        /// Why a folder cannot be opened as an existing vault, none when it can (as quick).
        std::function<std::optional<std::string>(const std::filesystem::path&)> openRefusal;
        /// Blocking: locks an unlocked vault, then points the profile at the local folder.
        std::function<void(const std::filesystem::path&, const std::string& driveLetter)>
            switchToLocalFolder;
        /// Blocking; each answers yes or no except createFtpVault, which raises.
        std::function<bool(const FtpSettings&)> testFtpConnection;
        std::function<bool(std::string_view password, const std::string& driveLetter,
                           const FtpSettings&)>
            joinFtpVault;
        std::function<std::vector<SecretString>(std::string_view password, int level,
                                                const std::string& driveLetter, const FtpSettings&)>
            createFtpVault;
        std::function<void(VaultEvent)> sendVaultEvent;
        std::function<void(const QString& text, bool isError)> showNotice;
        /// Opens the "Recovery Phrases" dialog with the phrases of a new vault.
        std::function<void(const std::vector<SecretString>& phrases)> showRecoveryPhrases;
    };

    /// What follows a switch to a local folder.
    enum class LocalFolderUse {
        /// "Create & Setup": reset, so the setup screen creates the new vault there.
        Create,
        /// "Open Vault": check the status, which leads to the unlock or setup screen.
        Open,
    };

    explicit VaultDialogActions(Services services, QObject* parent = nullptr);

    /// The drive letters every dialog offers, in order.
    static QStringList driveLetters();

    std::filesystem::path vaultPath() const { return services_.vaultPath(); }
    std::string driveLetter() const { return services_.driveLetter(); }
    bool folderHoldsVault(const std::filesystem::path& folder) const {
        return services_.folderHoldsVault(folder);
    }
    std::optional<std::string> openRefusal(const std::filesystem::path& folder) const {
        return services_.openRefusal(folder);
    }

    void useLocalFolder(const std::filesystem::path& folder, const std::string& driveLetter,
                        LocalFolderUse use);

    /// `done` runs on the user-interface thread, and only while `dialog` exists.
    void testFtpConnection(FtpSettings settings, QObject* dialog, std::function<void(bool)> done);
    /// On success the status is checked whether or not the dialog is still open.
    void joinFtpVault(SecretString password, std::string driveLetter, FtpSettings settings,
                      QObject* dialog, std::function<void(bool)> done);
    /// On success (or when only the mount failed) the backup phrases are shown, as they exist
    /// nowhere else; `done` gets the error text, empty on success.
    void createFtpVault(SecretString password, int level, std::string driveLetter,
                        FtpSettings settings, QObject* dialog,
                        std::function<void(const QString& error)> done);

  private:
    Services services_;
    BackgroundWork work_;
};

}  // namespace quillvex
