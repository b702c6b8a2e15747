/*
 * Turns a vault name or a chosen path into the folder of a new local vault and hands it to
 * VaultDialogActions. The current vault's parent folder is fixed at construction as the base for
 * names. A new name rewrites the path, while a typed or picked path leaves the name alone, so the
 * later edit wins. Creation looks at the path only, never at the name.
 */
#include "vault/ui/CreateVaultDialogModel.h"

#include <QRegularExpression>

#include "vault/ui/VaultDialogActions.h"
#include "vault/ui/VaultDialogTexts.h"

namespace quillvex {
namespace {

namespace texts = vaultdialogtexts;

// Going through char8_t makes the path read the bytes as UTF-8 on every platform; plain char would
// be taken in the local code page on Windows.
std::filesystem::path toPath(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

QString fromPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()),
                             static_cast<qsizetype>(utf8.size()));
}

}  // namespace

CreateVaultDialogModel::CreateVaultDialogModel(VaultDialogActions& actions, QObject* parent)
    : QObject(parent),
      actions_(actions),
      vaultName_(QString::fromUtf8(texts::kDefaultVaultName)),
      driveLetter_(QString::fromStdString(actions.driveLetter())) {
    std::filesystem::path current = actions.vaultPath();
    // "/x/Data/" names the same folder as "/x/Data"; its parent is "/x".
    if (!current.has_filename()) current = current.parent_path();
    // Until the user edits something, the form shows the current vault's own folder.
    vaultPath_ = fromPath(current);
    baseFolder_ = fromPath(current.parent_path());
}

QString CreateVaultDialogModel::folderForName(const QString& baseFolder, const QString& name) {
    // "My Vault-2" becomes "My_Vault_2". Separators and dots are replaced too, so a name cannot
    // lead out of the base folder. Different names can meet in one folder: "a b" and "a-b" both
    // give "a_b".
    static const QRegularExpression kNotAllowed(QStringLiteral("[^a-zA-Z0-9_]"));
    QString sanitised = name;
    sanitised.replace(kNotAllowed, QStringLiteral("_"));
    if (sanitised.isEmpty()) return {};
    return fromPath(toPath(baseFolder) / toPath(texts::kVaultFolderPrefix + sanitised));
}

void CreateVaultDialogModel::setVaultName(const QString& name) {
    if (name == vaultName_) return;
    vaultName_ = name;
    const QString folder = folderForName(baseFolder_, name);
    // Clearing the name keeps the last path instead of emptying it.
    if (!folder.isEmpty()) vaultPath_ = folder;
    emit formChanged();
}

void CreateVaultDialogModel::setVaultPath(const QString& path) {
    if (path == vaultPath_) return;
    vaultPath_ = path;
    emit formChanged();
}

void CreateVaultDialogModel::chooseFolder(const QUrl& folder) {
    // A URL that is not a local file is ignored and the path stays.
    if (folder.isLocalFile()) setVaultPath(folder.toLocalFile());
}

void CreateVaultDialogModel::setDriveLetter(const QString& letter) {
    if (letter == driveLetter_) return;
    driveLetter_ = letter;
    emit formChanged();
}

QStringList CreateVaultDialogModel::driveLetters() const {
    return VaultDialogActions::driveLetters();
}

QVariantMap CreateVaultDialogModel::texts() const {
    return {{"title", texts::kCreateTitle},        {"nameLabel", texts::kVaultNameLabel},
            {"pathLabel", texts::kVaultPathLabel}, {"driveLabel", texts::kDriveLetterLabel},
            {"cancelLabel", texts::kCancelButton}, {"createLabel", texts::kCreateButton}};
}

void CreateVaultDialogModel::createAndSetup() {
    if (vaultPath_.isEmpty()) return;
    const std::filesystem::path folder = toPath(vaultPath_);
    // This check comes before the dialog closes, so the refusal can still be shown in it and the
    // user can pick another folder.
    if (actions_.folderHoldsVault(folder)) {
        message_ = QString::fromUtf8(texts::kFolderHoldsVault);
        emit formChanged();
        return;
    }
    emit closeRequested();
    actions_.useLocalFolder(folder, driveLetter_.toStdString(),
                            VaultDialogActions::LocalFolderUse::Create);
}

}  // namespace quillvex
