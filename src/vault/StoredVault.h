#pragma once

#include <string>
#include <string_view>

#include "store/backend/StorageBackend.h"

namespace quillvex {

/// The items of one vault in its storage (a local folder or an FTP directory) taken as a
/// whole: whether an earlier vault left data there, and removing all of it when a new vault
/// replaces that one on purpose.
class StoredVault {
  public:
    static constexpr const char* kDescriptionItem = "vault.json";
    static constexpr const char* kIndexItem = "metadata.json.enc";
    static constexpr const char* kJournalItem = "metadata.journal.enc";
    static constexpr const char* kDataFolder = "data";

    explicit StoredVault(StorageBackend& storage) : storage_(storage) {}

    /// Whether the index or any item under "data" is present: a vault with another key could
    /// read none of it, and its orphan collection would treat the blobs as its own. When the
    /// storage cannot list "data", only the index is looked for.
    bool holdsFiles();

    /// Under the index lock, removes the index, every item under "data", the leftovers of
    /// earlier writes in the root (an aside copy of the index among them) and finally
    /// vault.json. The index goes first, so a run that breaks off leaves the old
    /// key description beside whatever blobs remain, which a repair can still adopt. Throws,
    /// before removing anything, when the storage cannot list its items, and afterwards when
    /// any of them is still there.
    void erase();

    /// Whether a root item is one of the vault's own or a temporary or partial copy of one
    /// (".vault.json.tmp-…", "metadata.json.enc.part-…").
    static bool isVaultRootItem(std::string_view name);

  private:
    StorageBackend& storage_;
};

}  // namespace quillvex
