/*
 * Keeps the folder and drive letter shown in the dialog and, on the button press, turns them into
 * either a refusal message or a move to the folder. The setters emit formChanged only on a real
 * change, and the same signal also announces a new refusal. The folder is used only after
 * openRefusal has given no reason against it.
 */
#include "vault/ui/OpenVaultDialogModel.h"

#include "vault/ui/VaultDialogActions.h"
#include "vault/ui/VaultDialogTexts.h"

namespace quillvex {
namespace {

namespace texts = vaultdialogtexts;

}  // namespace

OpenVaultDialogModel::OpenVaultDialogModel(VaultDialogActions& actions, QObject* parent)
    : QObject(parent),
      actions_(actions),
      driveLetter_(QString::fromStdString(actions.driveLetter())) {}

void OpenVaultDialogModel::setFolder(const QString& folder) {
    if (folder == folder_) return;
    folder_ = folder;
    emit formChanged();
}

void OpenVaultDialogModel::chooseFolder(const QUrl& folder) {
    // A URL that is not a local file is ignored, and the folder chosen before stays.
    if (folder.isLocalFile()) setFolder(folder.toLocalFile());
}

void OpenVaultDialogModel::setDriveLetter(const QString& letter) {
    if (letter == driveLetter_) return;
    driveLetter_ = letter;
    emit formChanged();
}

QStringList OpenVaultDialogModel::driveLetters() const {
    return VaultDialogActions::driveLetters();
}

QVariantMap OpenVaultDialogModel::texts() const {
    return {{"title", texts::kOpenTitle},
            {"selectedFolderLabel", texts::kSelectedFolderLabel},
            {"driveLabel", texts::kDriveLetterLabel},
            {"cancelLabel", texts::kCancelButton},
            {"openLabel", texts::kOpenButton}};
}

void OpenVaultDialogModel::openVault() {
    if (folder_.isEmpty()) return;
    // Going through UTF-8 and char8_t keeps non-ASCII folder names intact on Windows, where a
    // narrow string would be read in the system code page.
    const QByteArray utf8 = folder_.toUtf8();
    const std::filesystem::path folder(std::u8string(utf8.begin(), utf8.end()));
    if (const auto refusal = actions_.openRefusal(folder)) {
        message_ = QString::fromStdString(*refusal);
        emit formChanged();
        return;
    }
    // actions_ and driveLetter_ are still read after this signal, so its handler must not delete
    // the model directly.
    emit closeRequested();
    actions_.useLocalFolder(folder, driveLetter_.toStdString(),
                            VaultDialogActions::LocalFolderUse::Open);
}

}  // namespace quillvex
