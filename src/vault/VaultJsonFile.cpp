#include "vault/VaultJsonFile.h"

#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"

namespace quillvex {

VaultJsonFile::VaultJsonFile(std::function<std::filesystem::path()> folder) : folder_(std::move(folder)) {}

std::filesystem::path VaultJsonFile::path() const { return folder_() / kFileName; }

std::optional<nlohmann::ordered_json> VaultJsonFile::read() const {
    try {
        std::ifstream in(path(), std::ios::binary);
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
    const std::filesystem::path folder = folder_();
    if (!std::filesystem::is_directory(folder)) {
        throw std::runtime_error("The vault folder " + folder.string() + " does not exist");
    }
    writeFileAtomically(folder / kFileName, object.dump());
}

}  // namespace quillvex
