#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

namespace quillvex {

/// The vault's key-protection description, "vault.json" in the vault folder. The folder is
/// asked for at every call, since the profile can point elsewhere at any time; nothing is
/// cached.
class VaultJsonFile {
public:
    static constexpr const char* kFileName = "vault.json";

    explicit VaultJsonFile(std::function<std::filesystem::path()> folder);

    std::filesystem::path path() const;
    /// The parsed object; nothing when the file is missing, unreadable, not JSON or not an
    /// object. Never throws.
    std::optional<nlohmann::ordered_json> read() const;
    /// Writes the object compactly (members in their order), replacing the file atomically and
    /// flushed. The folder must exist; errors reach the caller.
    void write(const nlohmann::ordered_json& object) const;

private:
    std::function<std::filesystem::path()> folder_;
};

}  // namespace quillvex
