// VaultStore: bringing other writers' stored changes into the index in memory.
#include <iostream>

#include "store/VaultStoreParts.h"

namespace quillvex {
using namespace vaultstore;

namespace {

inline constexpr const char* kDeleteUndone =
    "was deleted here but written anew on another device: the new content is kept";

/// A line for the log: what a merge with another writer's changes did to a path.
void reportMerge(const std::string& path, const char* what) {
    std::cout << "Vault: " << path << ' ' << what << std::endl;
}

}  // namespace

bool VaultStore::catchUp(const Session& session) {
    StorageBackend& backend = *session.backend;
    auto journal = backend.readIfPresent(kJournalName);
    if (stored_.known && stored_.journal) {
        const Bytes& known = *stored_.journal;
        if (journal && journal->size() >= known.size() &&
            std::equal(known.begin(), known.end(), journal->begin())) {
            if (journal->size() == known.size()) {
                // Every store of the whole index closes a journal that takes records before it
                // writes the index, so only such a journal, unchanged, vouches for the index.
                if (journalTakesRecords()) return false;
                return indexReplaced(session, std::move(journal));
            }
            // Another store appended: its records follow the ones this store knows.
            const auto contents =
                IndexJournal(crypto_, session.key).read(*journal, stored_.journalEnd);
            // A closing record means the index may be replaced by now, and past a damaged tail
            // a closing record would go unseen: either way the index is read again.
            if (!contents.damagedTail && !contents.end.closed()) {
                mergeRecords(contents.records);
                stored_.journal = std::move(journal);
                stored_.journalEnd = contents.end;
                return false;
            }
        }
        mergeReplaced(session, std::nullopt, std::move(journal));
        return true;
    }
    if (stored_.known && !journal) {
        // Absent: nobody stored since (or someone deleted it), and this store puts one back.
        return indexReplaced(session, std::nullopt);
    }
    mergeReplaced(session, std::nullopt, std::move(journal));
    return true;
}

bool VaultStore::indexReplaced(const Session& session, std::optional<Bytes> journal) {
    auto sealed = session.backend->readIfPresent(kIndexName);
    if (!sealed) return true;
    const std::span<const std::uint8_t> seal(sealed->data(), std::min(sealed->size(), kSealPrefix));
    if (std::equal(seal.begin(), seal.end(), stored_.indexSeal.begin(), stored_.indexSeal.end())) {
        return false;
    }
    mergeReplaced(session, std::move(sealed), std::move(journal));
    return true;
}

bool VaultStore::journalTakesRecords() const {
    return vaultlayout::journalTakesRecords(stored_.journal, stored_.journalEnd,
                                            stored_.lineage.revision);
}

void VaultStore::mergeRecords(const std::vector<JournalChanges>& records) {
    if (records.empty()) return;
    const std::string label = conflictLabel();
    std::unique_lock lock(indexMutex_);
    // Their changes are stored already: applied here without being taken for this store's.
    const auto theirs = [&](const auto& change) {
        index_.recordChangesIn(nullptr);
        change();
        index_.recordChangesIn(&pending_);
    };
    std::unordered_set<std::string> mergedIn;
    for (const auto& record : records) {
        index_.removals().add(record.removed);
        for (const auto& [path, entry] : record.files) {
            if (entry) mergedIn.insert(entry->uuid);
        }
        for (const auto& [path, entry] : record.files) {
            if (!pending_.files.contains(path)) {
                theirs([&] {
                    entry ? (void)index_.putFile(path, *entry) : (void)index_.takeFile(path);
                });
                continue;
            }
            // Both changed the path: what is stored now is theirs.
            pending_.files.insertOrAssign(path, entry);
            const bool undoable = unstored_.files.contains(path);
            if (undoable) unstored_.files.insertOrAssign(path, entry);
            const FileEntry* mine = index_.findFile(path);
            if (!entry || (mine != nullptr && mine->uuid == entry->uuid)) continue;
            if (mine == nullptr) {
                // Deleted here, written there: their content stays.
                theirs([&] { index_.putFile(path, *entry); });
                pending_.files.take(path);
                reportMerge(path, kDeleteUndone);
                continue;
            }
            const std::string copy = IndexMerge::conflictCopyPath(
                path, IndexMerge::conflictLabel(*entry, label), index_);
            index_.putFile(copy, *entry);
            // Without this store's change there is no conflict to keep a copy of.
            if (undoable) unstored_.files.insertOrAssign(copy, std::nullopt);
        }
        for (const auto& [path, listed] : record.directories) {
            if (pending_.directories.contains(path)) {
                pending_.directories.insertOrAssign(path, listed);
                if (unstored_.directories.contains(path)) {
                    unstored_.directories.insertOrAssign(path, listed);
                }
            } else if (listed) {
                theirs([&] { index_.addDirectory(path); });
            } else if (index_.filePathsStartingWith(path + "/").empty()) {
                theirs([&] { index_.removeDirectory(path); });
            }
        }
    }
    keepRetiredNamed(&mergedIn);
    settleDue_ = true;
}

VaultIndex VaultStore::storedState() const {
    VaultIndex state = index_;
    undoChanges(state, pending_);
    state.setLineage(stored_.lineage);
    return state;
}

void VaultStore::mergeReplaced(const Session& session, std::optional<Bytes> sealed,
                               std::optional<Bytes> journal) {
    if (!sealed) sealed = session.backend->readIfPresent(kIndexName);
    if (!sealed) return;  // nobody's index to merge with: this store puts its own back
    VaultIndex theirs;
    try {
        theirs = vaultlayout::openIndex(crypto_, *sealed, session.key);
    } catch (const std::exception&) {
        throw StorageError(kStoredIndexForeign);
    }
    const VaultIndex::Lineage storedLineage = theirs.lineage();
    JournalPosition end;
    if (journal) {
        end = vaultlayout::replayJournal(crypto_, session.key, *journal, theirs).end;
        journal->resize(end.length);
    }
    IndexMerge::Result merged;
    {
        std::unique_lock lock(indexMutex_);
        const std::string label = conflictLabel();
        const VaultIndex base = storedState();
        std::optional<VaultIndex> withoutChanges;
        if (!unstored_.empty()) {
            // What a failed store puts back: the same merge without this store's own changes.
            VaultIndex undone = index_;
            undoChanges(undone, unstored_);
            withoutChanges = IndexMerge::merge(base, undone, theirs, label).merged;
        }
        merged = IndexMerge::merge(base, index_, theirs, label);
        index_ = std::move(merged.merged);
        keepRetiredNamed();
        // The stored state is theirs now: what differs from it is this store's to write.
        pending_ = changesBetween(theirs, index_);
        unstored_ = withoutChanges ? changesBetween(*withoutChanges, index_) : IndexChangeLog{};
    }
    for (const auto& path : merged.deletesUndone) reportMerge(path, kDeleteUndone);
    settleDue_ = true;
    noteSeen(session, storedLineage);
    rememberStored(*sealed, storedLineage, std::move(journal), std::move(end));
    // Kept because theirs may not have seen them; one whose blob is gone was deleted there.
    for (const auto& [path, uuid] : merged.restored) {
        if (session.backend->exists(blobName(uuid))) continue;
        std::unique_lock lock(indexMutex_);
        const FileEntry* entry = index_.findFile(path);
        if (entry != nullptr && entry->uuid == uuid) index_.takeFile(path);
    }
}

void VaultStore::settleMerged(const Session& session) {
    StorageBackend& backend = *session.backend;
    std::vector<std::pair<std::string, std::string>> shared;  // path and its sealed file
    std::vector<std::pair<std::string, std::string>> unproven;
    {
        std::shared_lock lock(indexMutex_);
        const VaultIndex theirs = storedState();
        for (auto& path : IndexMerge::sharedContent(index_, theirs)) {
            shared.emplace_back(path, index_.findFile(path)->uuid);
        }
        // Entries of this store whose content the stored index does not name: another writer
        // may have deleted it since this store read it (a move of a file they overwrote).
        std::unordered_set<std::string_view> theirContent;
        theirContent.reserve(theirs.files().size());
        for (const auto& [path, entry] : theirs.files()) theirContent.insert(entry.uuid);
        std::lock_guard reserved(reservedMutex_);
        for (const auto& [path, before] : pending_.files) {
            const FileEntry* entry = index_.findFile(path);
            // A reserved blob is this store's own write, there until its operation ends.
            if (entry != nullptr && !theirContent.contains(entry->uuid) &&
                !reservedBlobs_.contains(entry->uuid)) {
                unproven.emplace_back(path, entry->uuid);
            }
        }
    }
    const auto drop = [&](const std::string& path, const std::string& uuid) {
        std::unique_lock lock(indexMutex_);
        const FileEntry* entry = index_.findFile(path);
        if (entry == nullptr || entry->uuid != uuid) return;
        index_.takeFile(path);
        reportMerge(path, "was not kept: another device deleted or replaced its content");
    };
    for (const auto& [path, uuid] : unproven) {
        if (!backend.exists(blobName(uuid))) drop(path, uuid);
    }
    for (const auto& [path, uuid] : shared) {
        const std::string copy = Uuid::random(crypto_);
        reserveBlob(copy);
        try {
            backend.copy(blobName(uuid), blobName(copy));
        } catch (const std::exception&) {
            releaseBlob(copy);
            if (backend.exists(blobName(uuid))) throw;  // tried again at the next store
            drop(path, uuid);
            continue;
        }
        bool entered = false;
        {
            std::unique_lock lock(indexMutex_);
            const FileEntry* entry = index_.findFile(path);
            if (entry != nullptr && entry->uuid == uuid) {
                FileEntry own = *entry;
                own.uuid = copy;
                index_.putFile(path, std::move(own));
                ++blobsCreated_;
                entered = true;
            }
        }
        if (!entered) backend.remove(blobName(copy));
        releaseBlob(copy);
    }
    settleDue_ = false;
}

}  // namespace quillvex
