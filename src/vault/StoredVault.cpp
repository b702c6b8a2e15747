#include "vault/StoredVault.h"

#include <stdexcept>

namespace quillvex {
namespace {

/// The item's own name, or a copy named after it: writes go through temporary files that
/// start with "." + the name (local) or with the name itself (FTP partial uploads).
bool isNamedAfter(std::string_view name, std::string_view item) {
    if (name.starts_with('.')) name.remove_prefix(1);
    return name.starts_with(item);
}

}  // namespace

bool StoredVault::isVaultRootItem(std::string_view name) {
    return isNamedAfter(name, kIndexItem) || isNamedAfter(name, kJournalItem) ||
           isNamedAfter(name, kDescriptionItem);
}

bool StoredVault::holdsFiles() {
    if (storage_.exists(kIndexItem)) return true;
    const auto blobs = storage_.list(kDataFolder);
    return blobs && !blobs->empty();
}

void StoredVault::erase() {
    // Held throughout, so that no store of the old vault replaces the index in between; its
    // release removes what the lock leaves in the storage.
    const auto lock = storage_.lockIndex();
    const auto rootItems = storage_.list("");
    const auto blobs = storage_.list(kDataFolder);
    if (!rootItems || !blobs) {
        throw std::runtime_error(
            "The vault's storage cannot list its files, so the earlier vault could not be "
            "removed; nothing was changed.");
    }
    storage_.remove(kIndexItem);
    // Named, not only listed: a backend may keep the journal as a folder, which no listing of
    // files shows.
    storage_.remove(kJournalItem);
    for (const StoredItem& blob : *blobs)
        storage_.remove(std::string(kDataFolder) + "/" + blob.name);
    for (const StoredItem& item : *rootItems) {
        if (item.name == kIndexItem || item.name == kDescriptionItem) continue;
        if (isVaultRootItem(item.name) || storage_.isLeftoverName(item.name))
            storage_.remove(item.name);
    }
    storage_.remove(kDescriptionItem);

    if (holdsFiles() || storage_.exists(kDescriptionItem)) {
        throw std::runtime_error(
            "Some files of the earlier vault could not be removed (metadata.json.enc, data or "
            "vault.json); no new vault was written.");
    }
}

}  // namespace quillvex
