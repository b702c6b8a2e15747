#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "crypto/Bytes.h"
#include "crypto/CryptoEngine.h"
#include "crypto/SecureBytes.h"
#include "store/backend/StorageBackend.h"
#include "store/index/IndexJournal.h"
#include "store/index/VaultIndex.h"

namespace quillvex::vaultlayout {

/// The sealed index of the vault, in its root.
inline constexpr const char* kIndexName = "metadata.json.enc";
/// The sealed journal of the changes made since the index was last stored whole (IndexJournal);
/// absent in a vault locked cleanly.
inline constexpr const char* kJournalName = IndexJournal::kName;
/// A journal kept aside (this prefix and a random uuid) because part of it could not be read:
/// the blobs its unread records name are unknown, so nothing is collected while one is there,
/// and `check --repair` reads it, recovers what it can and removes it.
inline constexpr const char* kDamagedJournalPrefix = "metadata.journal.enc.damaged-";
inline bool isDamagedJournalName(std::string_view name) {
    return name.starts_with(kDamagedJournalPrefix);
}
/// The folder of the sealed blobs, one per file content, each named by a canonical uuid.
inline constexpr const char* kDataFolder = "data";
/// How old an unreferenced blob or a leftover must be before anything deletes it: a blob
/// younger than this may belong to a write under way on another device, whose index is not
/// stored yet.
inline constexpr std::chrono::hours kSafetyAge{24};
// A removal forgotten sooner than its sealed file is collected could bring that file back.
static_assert(RemovalHistory::kLifetime >= kSafetyAge);

/// A time for conflict copy names: "2024-05-01 12-30-00" (no ":", which some systems refuse).
std::string conflictLabel();

inline std::string blobName(std::string_view uuid) {
    return std::string(kDataFolder) + "/" + std::string(uuid);
}

/// Opens and decodes a sealed index; throws when the key does not open it or its text is not
/// an index.
VaultIndex openIndex(const CryptoEngine& crypto, std::span<const std::uint8_t> sealed,
                     const SecureBytes& key);

/// Whether a journal that follows the full index of revision `base` holds changes missing from
/// the full index of `full`: not when that index was made from it (a store of the whole index
/// that stopped before it replaced the journal). A journal of an unknown base is replayed, so
/// that changes another program acknowledged are not dropped.
bool journalApplies(const VaultIndex::Lineage& full, const std::string& base);

/// Replays onto `index` (the opened full index) the records of a stored journal that it lacks;
/// returns everything read, applied or not.
IndexJournal::Contents replayJournal(const CryptoEngine& crypto, const SecureBytes& key,
                                     std::span<const std::uint8_t> journal, VaultIndex& index);

/// The blobs that the records of a journal name, applied or not: none of them may be deleted
/// as unreferenced.
void addJournalBlobs(const IndexJournal::Contents& contents,
                     std::unordered_set<std::string>& uuids);

/// Enters into `index` the files that `records` (read after a journal's damage, in order)
/// name, whose blobs are there (`blobExists`) and that no entry names yet: under their own
/// path, or a conflict copy name made with `label` where that path is taken. A delete there is
/// not repeated. Returns the paths entered.
std::vector<std::string> recoverNames(VaultIndex& index, const std::vector<JournalChanges>& records,
                                      const std::function<bool(const std::string&)>& blobExists,
                                      std::string_view label);

/// Whether records appended to `journal` (its bytes as known, none when absent, whose valid
/// records end at `end`) would count for a reader of the full index of revision `revision`:
/// it is there, not closed, has no damaged tail, and follows that index.
bool journalTakesRecords(const std::optional<Bytes>& journal, const JournalPosition& end,
                         const std::string& revision);

/// What becomes of the journal once a whole index is stored.
enum class JournalAfterStore {
    kStartNew,  // a new journal that follows the stored index (when there was one)
    kRemove,    // none: the vault is being locked or repaired
};

/// Stores a whole index (`sealedIndex`, of revision `revision`) in place of the full index of
/// `previousRevision`, beside the journal `journal` (as the caller knows it, ending at `end`;
/// both updated to what is stored afterwards, none when removed). The index lock must be held.
///
/// A journal that takes records is closed first, with a record naming `revision`: another
/// store that knew it sees it change and reads the index again, even when this store stops
/// before the journal is replaced, instead of appending records that readers would skip once
/// the new index is in place.
void storeWholeIndex(StorageBackend& backend, const IndexJournal& writer,
                     std::span<const std::uint8_t> sealedIndex, const std::string& revision,
                     const std::string& previousRevision, std::optional<Bytes>& journal,
                     JournalPosition& end, JournalAfterStore after);

}  // namespace quillvex::vaultlayout
