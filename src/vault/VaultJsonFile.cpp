#include "vault/VaultJsonFile.h"

#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"

namespace quillvex {

VaultJsonFile::VaultJsonFile(std::function<std::optional<std::filesystem::path>()> folder)
    : folder_(std::move(folder)) {}

std::optional<std::filesystem::path> VaultJsonFile::path() const {
    const auto folder = folder_();
    if (!folder) return std::nullopt;
    return *folder / kFileName;
}

std::optional<nlohmann::ordered_json> VaultJsonFile::read() const {
    try {
        const auto file = path();
        if (!file) return std::nullopt;
        std::ifstream in(*file, std::ios::binary);
        if (!in) return std::nullopt;
        std::stringstream buffer;
        buffer << in.rdbuf();
        auto object = nlohmann::ordered_json::parse(buffer.str());
        if (!object.is_object()) return std::nullopt;
        return object;
    } catch (const std::exception&) {
        // Unreadable or malformed counts as absent: the preferences then speak for the vault.
        return std::nullopt;
    }
}

void VaultJsonFile::write(const nlohmann::ordered_json& object) const {
    const auto folder = folder_();
    if (!folder) {
        throw std::runtime_error(
            "This vault is on an FTP server; its vault.json is kept there, not in a local "
            "folder.");
    }
    if (!std::filesystem::is_directory(*folder)) {
        throw std::runtime_error("The vault folder " + folder->string() + " does not exist");
    }
    writeFileAtomically(*folder / kFileName, object.dump());
}

bool VaultJsonFile::describesCreatedVault(const nlohmann::ordered_json& object) {
    const auto it = object.find("vault_created");
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace quillvex
