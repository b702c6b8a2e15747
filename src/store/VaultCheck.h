#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "crypto/CryptoEngine.h"
#include "crypto/SecureBytes.h"
#include "store/backend/StorageBackend.h"

namespace quillvex {

/// What a vault check found.
struct VaultCheckReport {
    enum class Index { kOpened, kAbsent, kNotOpenable };

    Index index = Index::kOpened;
    /// Entries of the index whose blob was checked.
    std::size_t files = 0;
    /// Paths whose blob is absent, and paths whose blob does not open under the vault key.
    std::vector<std::string> missingBlobs;
    std::vector<std::string> damagedBlobs;
    /// Blobs (uuids) that no entry names; none listed while the index cannot be opened.
    std::vector<std::string> unreferencedBlobs;
    /// Leftover temporary files of the backend, as "name" or "data/name".
    std::vector<std::string> leftovers;
    /// Journals that could not be read whole: the journal itself, and those kept aside by an
    /// unlock that found one. The blobs their unread records name are among the unreferenced.
    std::vector<std::string> damagedJournals;
    /// False when the backend cannot list its folders, so blobs and leftovers are unknown.
    bool listed = true;

    bool healthy() const;
};

/// What a repair did.
struct VaultRepairReport {
    bool indexRebuilt = false;
    /// Paths that a journal's records gave back to their blobs (the index was missing, or the
    /// records came after a damaged one).
    std::vector<std::string> recovered;
    /// Paths under "/Recovered" given to blobs that opened under the vault key.
    std::vector<std::string> adopted;
    /// Unreferenced blobs left alone because they do not open under the vault key.
    std::vector<std::string> notAdopted;
    /// Leftover temporary files deleted.
    std::vector<std::string> removedLeftovers;
    /// Journals kept aside, read and then deleted once the index was stored.
    std::vector<std::string> removedJournals;
};

/// A check stopped by its progress callback; it changed nothing.
class CheckInterrupted : public std::runtime_error {
  public:
    CheckInterrupted() : std::runtime_error("The check was interrupted; nothing was changed") {}
};

/// How far a check has come: files whose content was read, of how many, and the sealed bytes
/// read so far. Returning false stops the check (CheckInterrupted).
using CheckProgress = std::function<bool(std::size_t filesDone, std::size_t files,
                                         std::uint64_t bytesRead)>;

/// A health check of a vault's stored items, and their repair, without opening the vault
/// for use: check() only reads; repair() never deletes a blob.
class VaultCheck {
  public:
    /// The folder that recovered files go into.
    static constexpr const char* kRecoveredFolder = "/Recovered";

    VaultCheck(StorageBackend& backend, const SecureBytes& key);

    /// Whether the index opens, every entry's blob exists and opens, and which blobs nothing
    /// names and which leftovers lie around. Backend failures throw.
    VaultCheckReport check();
    /// Told as check() reads each file's content, many times over for a large one.
    void setProgress(CheckProgress progress) { progress_ = std::move(progress); }

    /// Reads the journal (and those kept aside) before anything else: the files its records
    /// name get their names back, under a conflict copy name where the path is taken; with
    /// the index missing, those are all of the journal's records. Then adopts every
    /// unreferenced blob that opens under the vault key as "/Recovered/<YYYY-MM-DD> <uuid>"
    /// (its date is the blob's), making a new index when there is none, removes the journals,
    /// and deletes the leftovers older than the safety age. An index that
    /// exists but does not open is left as it is (StorageError): it may be another key's. So
    /// is one that another device replaced while the repair ran (StorageError; run it again).
    VaultRepairReport repair();

  private:
    struct Listing;
    std::optional<Listing> listItems();

    StorageBackend& backend_;
    CheckProgress progress_;
    const SecureBytes& key_;
    CryptoEngine crypto_;
};

}  // namespace quillvex
