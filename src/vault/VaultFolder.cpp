/*
 * Looks at a local folder without changing it: one check asks whether a vault might be there, the
 * other whether its vault.json describes a created one. They treat doubt in opposite ways, each
 * towards refusing.
 */
#include "vault/VaultFolder.h"

#include <system_error>

#include "vault/StoredVault.h"
#include "vault/VaultJsonFile.h"

namespace quillvex::vaultfolder {

bool holdsVault(const std::filesystem::path& folder) {
    for (const char* item :
         {StoredVault::kDescriptionItem, StoredVault::kIndexItem, StoredVault::kDataFolder}) {
        std::error_code error;
        const bool present = std::filesystem::exists(folder / item, error);
        // One item is enough, and an error on any of them ends the search with yes.
        if (present || error) return true;
    }
    return false;
}

std::optional<std::string> openRefusal(const std::filesystem::path& folder) {
    const VaultJsonFile description([folder] { return folder; });
    std::error_code error;
    // Only a definite absence gets this message; when the lookup itself fails, the read below
    // decides.
    if (!std::filesystem::exists(folder / VaultJsonFile::kFileName, error) && !error) {
        return "The folder " + folder.string() +
               " holds no vault.json, so it is not a vault folder. Choose the folder that holds "
               "the vault's vault.json.";
    }
    const auto object = description.read();
    if (!object || !VaultJsonFile::describesCreatedVault(*object)) {
        return "The vault.json in " + folder.string() +
               " cannot be read as the description of a vault, so the folder was not opened.";
    }
    return std::nullopt;
}

}  // namespace quillvex::vaultfolder
