#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillvex {

/// Checks on a local folder that the fronts make before they point the profile at it.
namespace vaultfolder {

/// Whether the folder holds any of a vault's items (vault.json, metadata.json.enc, data). A
/// folder that cannot be looked into counts as holding one: a new vault must never go where
/// an old one might be.
bool holdsVault(const std::filesystem::path& folder);

/// Why the folder cannot be opened as an existing vault, or nothing when it can: it must
/// hold a vault.json that describes a created vault. Anything else would let the profile's
/// earlier key write a new index and blobs into an unrelated folder.
std::optional<std::string> openRefusal(const std::filesystem::path& folder);

}  // namespace vaultfolder
}  // namespace quillvex
