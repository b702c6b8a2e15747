// VaultStore: attach, load, save and detach (the lock).
#include "store/VaultStoreParts.h"

namespace quillvex {
using namespace vaultstore;

VaultStore::~VaultStore() {
    detach();
    // Joins the collections, which no longer touch this store.
    std::lock_guard lock(collectionsMutex_);
    collections_.clear();
}

void VaultStore::attach(const SecureBytes& masterKey, std::shared_ptr<StorageBackend> backend) {
    if (masterKey.size() != CryptoEngine::kKeyLength) {
        throw StorageError("The master key must be 32 bytes long");
    }
    if (!backend) throw StorageError("No storage backend was given");
    std::lock_guard lifecycle(lifecycleMutex_);
    detachLocked();
    {
        std::lock_guard lock(stateMutex_);
        session_ = std::make_shared<Session>(SecureBytes(masterKey.span()), backend, seenMemory_,
                                             writerName_);
    }
    try {
        backend->prepare();
        loadIndex();
    } catch (...) {
        // A vault that did not open must refuse every change, not work on an empty index.
        detachLocked();
        throw;
    }
    // Tidying only, and at 100,000 files it takes longer than opening the vault: it runs
    // beside the serving vault. A blob it cannot list or delete costs some space until the
    // next attach.
    startCollection();
}

void VaultStore::setSeenIndexMemory(std::shared_ptr<SeenIndexMemory> memory) {
    std::lock_guard lock(stateMutex_);
    seenMemory_ = std::move(memory);
}

void VaultStore::setWriterName(std::string name) {
    std::lock_guard lock(stateMutex_);
    writerName_ = std::move(name);
}

void VaultStore::detach() {
    std::lock_guard lifecycle(lifecycleMutex_);
    detachLocked();
}

void VaultStore::detachLocked() {
    // Before the key is wiped and the index dropped; a collection waiting on the storage is
    // let go, not waited for.
    severCollections();
    std::shared_ptr<Session> session;
    bool openable = false;
    {
        std::unique_lock lock(stateMutex_);
        session = std::move(session_);
        // Streams handed out end now, not when work the lock lets go releases the session.
        if (session) session->open = false;
        openable = !storedIndexNotOpenable_;
        storedIndexNotOpenable_ = false;
        idle_.wait(lock, [&] { return operationsInProgress_ == 0; });
    }
    if (session && openable) storeWholeForLock(*session);
    if (session) session->key.wipe();
    {
        std::unique_lock lock(indexMutex_);
        index_ = VaultIndex();
        ++changeSequence_;
        wholeMatch_ = {};
        retired_.clear();
        sharedContentLoaded_ = false;
    }
    std::lock_guard lock(commitMutex_);
    storedSequence_ = changeSequence_;
    undone_.clear();
    forgetStoredIndex();
    std::string().swap(indexText_);  // the paths of the vault leave memory with it
    Bytes().swap(sealedIndex_);
}

void VaultStore::storeWholeForLock(const Session& session) {
    bool journalLeft = false;
    std::uint64_t sequence = 0;
    {
        std::lock_guard commitLock(commitMutex_);
        journalLeft = stored_.known && stored_.journal.has_value();
    }
    {
        std::unique_lock lock(indexMutex_);
        if (!journalLeft && pending_.empty()) return;
        sequence = ++changeSequence_;
    }
    closing_ = true;
    try {
        commitThrough(sequence, session);
    } catch (const std::exception&) {
        // The lock goes ahead: the journal stays and the next attach replays it.
    }
    closing_ = false;
}

void VaultStore::forgetStoredIndex() {
    stored_ = Stored{};
    std::unique_lock lock(indexMutex_);
    pending_ = {};
    unstored_ = {};
}

void VaultStore::load() {
    std::lock_guard lifecycle(lifecycleMutex_);
    loadIndex();
}

void VaultStore::loadIndex() {
    auto operation = tryBegin(false);
    if (!operation) return;
    StorageBackend& backend = operation->backend();
    const auto read = [&](const char* name) {
        try {
            return backend.readIfPresent(name);
        } catch (const std::exception& e) {
            // Only a definite "absent" may lead to a fresh index; anything else changes nothing.
            throw StorageError(kIndexNotRead + std::string(e.what()));
        }
    };
    std::optional<Bytes> sealed;
    std::optional<Bytes> journal;
    VaultIndex loaded;
    bool openable = true;
    JournalPosition journalEnd;
    VaultIndex::Lineage lineage;
    // Read without the index lock first, which is what nearly every unlock needs. When another
    // store replaced the index between the two reads, the journal follows an index newer than
    // the one read (its records would land on an index that lacks the ones the old journal
    // held): then both are read again under the lock, which no store of the whole index holds
    // it through.
    for (bool locked = false;; locked = true) {
        std::unique_ptr<StorageBackend::IndexLock> indexLock;
        if (locked) {
            try {
                indexLock = backend.lockIndex();
            } catch (const std::exception& e) {
                throw StorageError(kIndexNotRead + std::string(e.what()));
            }
        }
        sealed = read(kIndexName);
        if (!sealed) break;
        journal = read(kJournalName);
        openable = true;
        try {
            loaded = vaultlayout::openIndex(crypto_, *sealed, operation->key());
        } catch (const std::exception&) {
            // Wrong key, damaged or of the wrong shape: work on an empty index and refuse
            // changes, so the stored index survives for the right key or a repair.
            loaded = VaultIndex();
            openable = false;
        }
        lineage = loaded.lineage();
        journalEnd = JournalPosition{};
        if (!openable) journal.reset();
        if (journal) {
            journalEnd =
                vaultlayout::replayJournal(crypto_, operation->key(), *journal, loaded).end;
        }
        const bool consistent =
            !journal || journalEnd.length == 0 || lineage.descendsFrom(journalEnd.base);
        if (consistent || locked) break;
    }
    if (!sealed) {
        startFreshIndex(*operation);
        return;
    }
    // Before anything is stored or collected on the strength of it.
    if (openable) {
        refuseRollback(operation->session(), lineage);
        noteSeen(operation->session(), lineage);
    }
    // Records after a damaged one (a flipped byte) still name their files: those get their
    // names back. A journal not read whole is kept aside first: the store below replaces it,
    // and the blobs its unread records name must stay for the repair.
    std::vector<JournalChanges> pastDamage;
    std::unordered_set<std::string> blobsThere;
    if (openable && journal && journalEnd.length < journal->size() &&
        vaultlayout::journalApplies(lineage, journalEnd.base)) {
        auto past = IndexJournal(crypto_, operation->key()).readPastDamage(*journal, journalEnd);
        try {
            if (!past.whole) {
                backend.write(vaultlayout::kDamagedJournalPrefix + Uuid::random(crypto_), *journal);
            }
            for (const auto& record : past.records) {
                for (const auto& [path, entry] : record.files) {
                    if (entry && backend.exists(blobName(entry->uuid)))
                        blobsThere.insert(entry->uuid);
                }
            }
        } catch (const std::exception& e) {
            throw StorageError(kJournalNotKept + std::string(e.what()));
        }
        pastDamage = std::move(past.records);
    }
    freshIndex_ = false;
    {
        // What is in memory now is what is stored (or must never be stored).
        std::lock_guard commitLock(commitMutex_);
        forgetStoredIndex();
        if (openable) {
            // The journal's bytes as read, a damaged tail included: the next store sees
            // them unchanged and stores the whole index in place of them.
            rememberStored(*sealed, lineage, journal, journalEnd);
        }
        {
            std::unique_lock lock(indexMutex_);
            index_ = std::move(loaded);
            sharedContentLoaded_ = vaultstore::sharesContent(index_);
            ++changeSequence_;
            wholeMatch_ = {};
            if (openable && !journal) rememberWholeMatch(*sealed, changeSequence_);
            // Changes of this store's: stored with the journal below, or by a later store.
            vaultlayout::recoverNames(
                index_, pastDamage,
                [&](const std::string& uuid) { return blobsThere.contains(uuid); },
                conflictLabel());
        }
        storedSequence_ = changeSequence_;
    }
    setStoredIndexNotOpenable(!openable);
    // A journal left by a crash or by another program goes into the full index now, so that
    // it stays short and the next attach replays nothing.
    if (journal) {
        wholeWanted_ = true;
        try {
            save();
        } catch (const std::exception&) {
            // Stays for the next store: the vault opened with everything the journal holds.
        }
    }
}

void VaultStore::startFreshIndex(const Operation& operation) {
    // A vault whose data folder holds blobs had an index: it was moved, renamed by a sync
    // conflict or not delivered yet. A fresh one over it would hide every file, and lead
    // to their blobs being collected.
    std::optional<std::vector<std::string>> blobs;
    try {
        blobs = operation.backend().listNames(kDataFolder);
    } catch (const std::exception& e) {
        throw StorageError(kIndexNotRead + std::string(e.what()));
    }
    if (blobs && countBlobs(*blobs) > 0) throw IndexMissingError(countBlobs(*blobs));
    std::uint64_t sequence;
    {
        std::lock_guard commitLock(commitMutex_);
        forgetStoredIndex();
    }
    {
        std::unique_lock lock(indexMutex_);
        index_ = VaultIndex();
        sharedContentLoaded_ = false;
        sequence = ++changeSequence_;
    }
    freshIndex_ = true;
    setStoredIndexNotOpenable(false);
    commitThrough(sequence, operation.session());
    // The vault begins anew: what was seen of an earlier one no longer counts.
    std::lock_guard commitLock(commitMutex_);
    noteSeen(operation.session(), stored_.lineage, true);
}

void VaultStore::refuseRollback(const Session& session, const VaultIndex::Lineage& lineage) {
    if (!session.memory) return;
    const auto seen = session.memory->newest();
    if (seen && lineage.precedes(seen->generation, seen->revision)) {
        throw IndexRolledBackError(lineage.generation, seen->generation);
    }
}

bool VaultStore::precedesSeen(const Session& session, const VaultIndex::Lineage& lineage) {
    if (!session.memory) return false;
    try {
        const auto seen = session.memory->newest();
        return seen && lineage.precedes(seen->generation, seen->revision);
    } catch (const std::exception&) {
        return true;  // unknown: taken for older, so nothing is collected on it
    }
}

void VaultStore::noteSeen(const Session& session, const VaultIndex::Lineage& lineage, bool always) {
    if (!session.memory || lineage.revision.empty()) return;
    try {
        const auto seen = session.memory->newest();
        if (always || !seen || lineage.generation > seen->generation) {
            session.memory->remember({lineage.generation, lineage.revision});
        }
    } catch (const std::exception&) {
        // Not remembered: a later rollback to this index goes unnoticed, nothing worse.
    }
}

IndexRolledBackError::IndexRolledBackError(std::uint64_t storedGeneration,
                                           std::uint64_t seenGeneration)
    : StorageError("The vault index is older than one this device has seen (it is generation " +
                   std::to_string(storedGeneration) + ", this device has seen generation " +
                   std::to_string(seenGeneration) +
                   "): it may be a copy put back by a sync tool or from a backup. The vault was "
                   "not opened and nothing was changed or deleted. Put the newer index back, or "
                   "run \"" +
                   std::string(kRepairCommand) +
                   "\" to keep this one and recover the files written since as unreferenced "
                   "sealed files.") {}

IndexMissingError::IndexMissingError(std::size_t blobCount)
    : StorageError("The vault index (" + std::string(kIndexName) + ") is missing, but " +
                   kDataFolder + "/ holds " + std::to_string(blobCount) +
                   " sealed files, so the vault was not opened and nothing was changed. Run "
                   "\"" +
                   std::string(kRepairCommand) + "\" to rebuild the index from the sealed files.") {
}

IndexNotOpenableError::IndexNotOpenableError()
    : StorageError("The vault index (" + std::string(kIndexName) +
                   ") does not open with this vault's key: it is damaged or belongs to another "
                   "vault. The vault was not opened and nothing was changed; run \"" +
                   std::string(kCheckCommand) + "\" to see what is wrong.") {}

void VaultStore::setStoredIndexNotOpenable(bool value) {
    std::lock_guard lock(stateMutex_);
    storedIndexNotOpenable_ = value;
}

void VaultStore::save() {
    auto operation = tryBegin(false);
    if (!operation || storedIndexNotOpenable()) return;
    std::uint64_t sequence;
    {
        std::unique_lock lock(indexMutex_);
        sequence = ++changeSequence_;
    }
    wholeWanted_ = true;
    commitThrough(sequence, operation->session());
}

}  // namespace quillvex
