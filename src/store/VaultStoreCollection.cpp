// VaultStore: collecting the blobs that nothing names.
#include "store/VaultStoreParts.h"

namespace quillvex {
using namespace vaultstore;

std::size_t VaultStore::collectOrphans() {
    auto operation = tryBegin(false);
    if (!operation) return 0;
    // Counted as an operation in progress, a lock waits for it: nothing severs this run.
    return collectOrphansOf(operation->session(), nullptr);
}

void VaultStore::awaitCollection() {
    BackgroundTask* last = nullptr;
    {
        std::lock_guard lock(collectionsMutex_);
        if (!collections_.empty()) last = collections_.back().get();
    }
    // Tasks are only joined and dropped by attach and the destructor, which callers do not
    // run at the same time as this.
    if (last != nullptr) last->wait();
}

void VaultStore::startCollection() {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(stateMutex_);
        session = session_;
    }
    if (!session) return;
    std::lock_guard lock(collectionsMutex_);
    std::erase_if(collections_, [](const auto& task) { return task->finished(); });
    // The work holds the session alive until its thread ends, but touches the key and this
    // store only in steps that a lock severs first; the lock then wipes the key in place.
    collections_.push_back(std::make_unique<BackgroundTask>(
        [this, session](BackgroundTask::Link& link) { collectOrphansOf(*session, &link); }));
}

void VaultStore::severCollections() {
    std::lock_guard lock(collectionsMutex_);
    for (const auto& task : collections_) task->sever();
}

std::unordered_set<std::string> VaultStore::blobsInUse(const Session& session,
                                                       std::span<const std::uint8_t> sealedIndex,
                                                       const std::optional<Bytes>& journal,
                                                       bool& settled,
                                                       VaultIndex::Lineage& storedLineage) {
    std::unordered_set<std::string> inUse;
    {
        // Taken after the listing and before the index in memory: a listed blob is then
        // still reserved by its operation, entered already, or nobody's.
        std::lock_guard lock(reservedMutex_);
        inUse.insert(reservedBlobs_.begin(), reservedBlobs_.end());
    }
    std::uint64_t sequence = 0;
    bool indexInMemory = false;
    {
        std::shared_lock lock(indexMutex_);
        sequence = changeSequence_;
        inUse.reserve(index_.files().size() + 64);
        for (const auto& [path, entry] : index_.files()) inUse.insert(entry.uuid);
        // The stored index was read after the listing. When it is the one the index in memory
        // was last equal to, and nothing changed here since, its blobs are all counted already:
        // no need to open it again.
        const std::span<const std::uint8_t> seal(sealedIndex.data(),
                                                 std::min(sealedIndex.size(), kSealPrefix));
        indexInMemory =
            wholeMatch_.sequence == sequence &&
            std::equal(seal.begin(), seal.end(), wholeMatch_.seal.begin(), wholeMatch_.seal.end());
        if (indexInMemory) storedLineage = index_.lineage();
    }
    {
        // A change not stored yet may have dropped an entry that the stored index still
        // refers to; its blob stays until that index is replaced.
        std::lock_guard lock(commitMutex_);
        settled = storedSequence_ >= sequence;
        if (!settled) return inUse;
    }
    if (!indexInMemory) {
        const VaultIndex stored = vaultlayout::openIndex(crypto_, sealedIndex, session.key);
        for (const auto& [path, entry] : stored.files()) inUse.insert(entry.uuid);
        storedLineage = stored.lineage();
    }
    // Read after the index: a store of the whole index in between leaves a journal that
    // names nothing the index lacks. Its records count even when a reader would skip them.
    if (journal) {
        const auto contents = IndexJournal(crypto_, session.key).read(*journal);
        // Records past a damaged one may name any blob: nothing goes until it is replaced.
        if (contents.damagedTail) {
            settled = false;
            return inUse;
        }
        vaultlayout::addJournalBlobs(contents, inUse);
    }
    return inUse;
}

std::size_t VaultStore::collectOrphansOf(const Session& session, BackgroundTask::Link* link) {
    // Steps that touch the key or this store run only while the vault is still attached: a
    // lock severs the background run (waiting for one such step at most), never for storage.
    const auto attached = [&](const auto& step) {
        if (link == nullptr) {
            step();
            return true;
        }
        return link->whileAttached(step);
    };
    bool eligible = false;
    // A fresh index proves nothing: the one it stands in for may name every blob.
    if (!attached([&] { eligible = !storedIndexNotOpenable() && !freshIndex_; }) || !eligible) {
        return 0;
    }
    StorageBackend& backend = *session.backend;
    const auto rootItems = backend.list("");
    if (!rootItems) return 0;
    const auto index = std::find_if(rootItems->begin(), rootItems->end(),
                                    [](const StoredItem& item) { return item.name == kIndexName; });
    if (index == rootItems->end()) return 0;
    // A journal kept aside for the repair may name any blob.
    if (std::any_of(rootItems->begin(), rootItems->end(), [](const StoredItem& item) {
            return vaultlayout::isDamagedJournalName(item.name);
        })) {
        return 0;
    }
    // Names only: the times of the few that turn out unused are read afterwards.
    const auto blobNames = backend.listNames(kDataFolder);
    if (!blobNames) return 0;
    // The index as stored now, read after the listing: another device's changes since this
    // one loaded are in it.
    const auto sealed = backend.readIfPresent(kIndexName);
    if (!sealed) return 0;
    const auto journal = backend.readIfPresent(kJournalName);

    std::vector<std::string> unused;
    bool settled = false;
    VaultIndex::Lineage storedLineage;
    if (!attached([&] {
            const auto inUse = blobsInUse(session, *sealed, journal, settled, storedLineage);
            for (const auto& name : *blobNames) {
                if (backend.isLeftoverName(name) ||
                    (Uuid::isCanonical(name) && !inUse.contains(name))) {
                    unused.push_back(name);
                }
            }
        }) ||
        !settled) {
        return 0;
    }
    // An index older than one this device has seen may lack every file written since it.
    if (precedesSeen(session, storedLineage)) return 0;
    // The index was stored at least this long after anything collected was written, so no
    // write under way anywhere can still need it. Its file's time (the storage's own clock)
    // alone does not tell: a copy of an old index put back is a new file. The time sealed into
    // it does, and an index without one has no unreferenced blob collected.
    const auto cutoff = index->modified - vaultlayout::kSafetyAge;
    const auto storedAt = parseIsoTimestamp(storedLineage.storedAt);
    const auto blobCutoff =
        storedAt ? std::min(cutoff, *storedAt - vaultlayout::kSafetyAge) : decltype(cutoff){};
    std::size_t removed = 0;
    const auto removeOlder = [&](const std::vector<StoredItem>& items, const std::string& folder,
                                 const auto& isUnused) {
        for (const StoredItem& item : items) {
            if (item.modified >= cutoff || !isUnused(item.name)) continue;
            if (!attached([&] { backend.remove(folder + item.name); })) return false;
            ++removed;
        }
        return true;
    };
    if (!removeOlder(*rootItems, "",
                     [&](const std::string& name) { return backend.isLeftoverName(name); })) {
        return removed;
    }
    std::erase_if(unused, [&](const std::string& name) {
        return !storedAt && !backend.isLeftoverName(name);
    });
    const auto dataItems = backend.itemsNamed(kDataFolder, unused);
    std::vector<StoredItem> old;
    for (const StoredItem& item : dataItems) {
        if (backend.isLeftoverName(item.name) || item.modified < blobCutoff) old.push_back(item);
    }
    removeOlder(old, std::string(kDataFolder) + "/", [](const std::string&) { return true; });
    return removed;
}

}  // namespace quillvex
