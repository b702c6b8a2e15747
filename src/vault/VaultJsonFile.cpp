/*
 * Finds, reads and replaces the local vault.json, asking the folder callback anew in each
 * operation. Reading is lenient, so that callers can fall back to the preferences, while writing
 * reports its failures.
 */
#include "vault/VaultJsonFile.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"

namespace quillvex {

VaultJsonFile::VaultJsonFile(std::function<std::optional<std::filesystem::path>()> folder)
    : folder_(std::move(folder)) {}

std::optional<std::filesystem::path> VaultJsonFile::path() const {
    const auto folder = folder_();
    if (!folder) return std::nullopt;
    return *folder / kFileName;
}

std::optional<nlohmann::ordered_json> VaultJsonFile::read() const {
    const auto file = path();
    if (!file) return std::nullopt;
    std::optional<std::string> text;
    try {
        text = BoundedFile::read(*file, kMaxBytes);
    } catch (const UnfitFileError& error) {
        // Put there by someone else: taking it for absent would hide that.
        throw UnfitFileError(std::string("The vault's description cannot be used: ") +
                             error.what());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!text) return std::nullopt;
    try {
        auto object = nlohmann::ordered_json::parse(*text);
        // An array or a bare number is valid JSON too, but has no members to look up.
        if (!object.is_object()) return std::nullopt;
        return object;
    } catch (const std::exception&) {
        // Unreadable or malformed counts as absent: the preferences then speak for the vault.
        return std::nullopt;
    }
}

void VaultJsonFile::write(const nlohmann::ordered_json& object) const {
    // Asked once and kept, so the directory check and the write concern the same folder even if
    // the profile changes meanwhile.
    const auto folder = folder_();
    if (!folder) {
        throw std::runtime_error(
            "This vault is on an FTP server; its vault.json is kept there, not in a local "
            "folder.");
    }
    // A missing folder is refused, not created; VaultService::createVault() makes it beforehand.
    if (!std::filesystem::is_directory(*folder)) {
        throw std::runtime_error("The vault folder " + folder->string() + " does not exist");
    }
    writeFileAtomically(*folder / kFileName, object.dump());
}

bool VaultJsonFile::describesCreatedVault(const nlohmann::ordered_json& object) {
    const auto it = object.find("vault_created");
    // The type is tested first because get<bool>() throws on other types; the text "true"
    // therefore counts as not created.
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace quillvex
