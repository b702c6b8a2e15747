#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace quillvex {

/// The vault's key-protection description, "vault.json" in the local vault folder. The folder
/// is asked for at every call, since the profile can point elsewhere at any time; nothing is
/// cached. A profile whose vault is not in a local folder (an FTP vault) has no local
/// vault.json at all: a file that happens to lie in its old folder belongs to another vault.
class VaultJsonFile {
public:
    static constexpr const char* kFileName = "vault.json";
    /// Far more than any description holds (a few kilobytes).
    static constexpr std::uint64_t kMaxBytes = 1 << 20;

    /// `folder` gives the local vault folder, or nothing when the vault lives elsewhere.
    explicit VaultJsonFile(std::function<std::optional<std::filesystem::path>()> folder);

    /// Where the file is, or nothing when the vault has no local folder.
    std::optional<std::filesystem::path> path() const;
    /// The parsed object; nothing when there is no local folder or the file is missing,
    /// unreadable, not JSON or not an object. Throws UnfitFileError, naming the file, when
    /// it is not a regular file (a FIFO, a device) or larger than kMaxBytes.
    std::optional<nlohmann::ordered_json> read() const;
    /// Writes the object compactly (members in their order), replacing the file atomically and
    /// flushed. The folder must exist; errors reach the caller. Throws when the vault has no
    /// local folder.
    void write(const nlohmann::ordered_json& object) const;

    /// Whether a parsed description says the vault was created ("vault_created" is true).
    static bool describesCreatedVault(const nlohmann::ordered_json& object);

  private:
    std::function<std::optional<std::filesystem::path>()> folder_;
};

}  // namespace quillvex
