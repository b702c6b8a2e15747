// VaultStore: the group commit, and storing the index whole or as a journal record.
#include "store/VaultStoreParts.h"

namespace quillvex {
using namespace vaultstore;

void VaultStore::commitThrough(std::uint64_t sequence, const Session& session, bool* mayBeStored) {
    std::unique_lock lock(commitMutex_);
    for (;;) {
        const auto undone = std::find_if(undone_.begin(), undone_.end(), [&](const Undone& u) {
            return u.first <= sequence && sequence <= u.last;
        });
        if (undone != undone_.end()) {
            const std::string error = undone->error;
            const bool full = undone->full;
            if (mayBeStored != nullptr) *mayBeStored = sequence <= undone->mayBeStoredThrough;
            if (--undone->unanswered == 0) undone_.erase(undone);
            if (full) throw StorageFullError(error);
            throw StorageError(error);
        }
        if (storedSequence_ >= sequence) return;
        if (storing_) {
            commitDone_.wait(lock);
            continue;
        }
        // This thread stores the index for every change made so far; the others wait.
        storing_ = true;
        lock.unlock();
        // Every change made so far is in this attempt, even one that fails before it takes
        // its snapshot (the lock or the read-back): their writers hear of that failure rather
        // than wait while this loop retries against a server that may never answer again.
        std::uint64_t snapshot = 0;
        {
            std::unique_lock indexLock(indexMutex_);
            snapshot = changeSequence_;
        }
        std::uint64_t created = 0;
        std::string failure;
        bool full = false;
        IndexChangeLog inFlight;
        IndexChangeLog inFlightChanges;
        RemovalHistory removalsMade;
        bool wroteStored = false;
        try {
            // No other store may write the index or the journal between this check and this store.
            const auto indexLock = session.backend->lockIndex();
            const bool mustStoreWhole = catchUp(session);
            if (settleDue_) settleMerged(session);
            const bool whole =
                mustStoreWhole || wholeWanted_.exchange(false) || closing_ ||
                !session.backend->appendsInPlace() || (stored_.journal && !journalTakesRecords()) ||
                stored_.lineage.revision.empty() || stored_.journalEnd.length >= kJournalLimit;
            VaultIndex::Lineage lineage;
            JournalChanges changes;
            {
                std::unique_lock indexLock(indexMutex_);
                const auto removal = RemovalHistory::now(writerName_);
                removalsMade = index_.removalsIn(pending_, removal);
                index_.removals().add(removalsMade);
                if (whole) {
                    index_.removals().dropBefore(removal.at - RemovalHistory::kLifetime);
                    const VaultIndex::Lineage current = index_.lineage();
                    index_.startRevision(Uuid::random(crypto_), {&current, &stored_.lineage});
                    lineage = index_.lineage();
                    VaultIndexCodec::encode(index_, indexText_);
                } else {
                    changes = JournalChanges::of(pending_, index_);
                    changes.removed = removalsMade;
                }
                // Changes applied from now on are relative to what this store writes.
                inFlight = std::exchange(pending_, {});
                inFlightChanges = std::exchange(unstored_, {});
                snapshot = changeSequence_;
                created = blobsCreated_;
            }
            // A lease taken over while this store worked: the other writer stores now.
            if (indexLock) indexLock->confirmHeld();
            // Every blob this store refers to was created before its change was applied:
            // one folder flush now makes all of them findable after a crash.
            if (created != blobsFlushed_) {
                session.backend->flushFolder(kDataFolder);
                blobsFlushed_ = created;
            }
            wroteStored = true;
            if (whole) {
                storeWhole(session, lineage);
                std::unique_lock indexLock(indexMutex_);
                rememberWholeMatch(sealedIndex_, snapshot);
            } else if (!changes.empty()) {
                appendRecord(session, changes);
            }
            deleteRetired(session, snapshot);
        } catch (const StorageFullError& e) {
            failure = e.what();
            full = true;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        std::uint64_t undoneThrough = 0;
        if (!failure.empty()) {
            std::unique_lock indexLock(indexMutex_);
            index_.removals().forget(removalsMade);
            undoneThrough = rollBack(std::move(inFlight), std::move(inFlightChanges));
            keepRetiredNamed();
            // What is stored may be half written now: the next store reads it all again.
            if (wroteStored) stored_.known = false;
        }
        lock.lock();
        storing_ = false;
        if (failure.empty()) {
            storedSequence_ = std::max(storedSequence_, snapshot);
        } else if (undoneThrough > storedSequence_) {
            undone_.push_back(Undone{storedSequence_ + 1, undoneThrough, kIndexNotStored + failure,
                                     full, wroteStored ? snapshot : 0,
                                     undoneThrough - storedSequence_});
            storedSequence_ = undoneThrough;
        }
        commitDone_.notify_all();
    }
}

std::uint64_t VaultStore::rollBack(IndexChangeLog inFlight, IndexChangeLog inFlightChanges) {
    pending_.prepend(std::move(inFlight));
    unstored_.prepend(std::move(inFlightChanges));
    index_.recordChangesIn(nullptr);
    undoChanges(index_, unstored_);
    index_.recordChangesIn(&pending_);
    // A path back at the state stored before is no change to store.
    dropUnchanged(pending_, index_, unstored_);
    unstored_ = {};
    return changeSequence_;
}

void VaultStore::deleteRetired(const Session& session, std::uint64_t storedThrough) {
    std::vector<std::string> due;
    {
        std::unique_lock indexLock(indexMutex_);
        if (sharedContentLoaded_) keepRetiredNamed();
        const auto later = std::partition(retired_.begin(), retired_.end(), [&](const auto& item) {
            return item.first > storedThrough;
        });
        for (auto item = later; item != retired_.end(); ++item) {
            due.push_back(std::move(item->second));
        }
        retired_.erase(later, retired_.end());
    }
    for (const auto& uuid : due) {
        try {
            session.backend->remove(blobName(uuid));
        } catch (const std::exception&) {
            // The change is stored and done; the blob is an orphan for the collection.
        }
    }
}

void VaultStore::keepRetiredNamed(const std::unordered_set<std::string>* among) {
    if (retired_.empty()) return;
    std::unordered_set<std::string> named;
    if (among != nullptr) {
        for (const auto& [sequence, uuid] : retired_) {
            if (among->contains(uuid)) named.insert(uuid);
        }
    } else {
        std::unordered_set<std::string_view> retired;
        for (const auto& [sequence, uuid] : retired_) retired.insert(uuid);
        for (const auto& [path, entry] : index_.files()) {
            if (retired.contains(entry.uuid)) named.insert(entry.uuid);
        }
    }
    std::erase_if(retired_, [&](const auto& item) { return named.contains(item.second); });
}

void VaultStore::rememberStored(std::span<const std::uint8_t> sealedIndex,
                                VaultIndex::Lineage lineage, std::optional<Bytes> journal,
                                JournalPosition end) {
    stored_.known = true;
    stored_.indexSeal.assign(sealedIndex.begin(),
                             sealedIndex.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(sealedIndex.size(), kSealPrefix)));
    stored_.lineage = std::move(lineage);
    stored_.journal = std::move(journal);
    stored_.journalEnd = std::move(end);
}

void VaultStore::storeWhole(const Session& session, const VaultIndex::Lineage& lineage) {
    crypto_.sealInto({reinterpret_cast<const std::uint8_t*>(indexText_.data()), indexText_.size()},
                     session.key, sealedIndex_);
    // Updated as the store goes: should it fail part way, the next store reads everything
    // again anyway (stored_.known is dropped).
    vaultlayout::storeWholeIndex(*session.backend, IndexJournal(crypto_, session.key), sealedIndex_,
                                 lineage.revision, stored_.lineage.revision, stored_.journal,
                                 stored_.journalEnd,
                                 closing_ ? vaultlayout::JournalAfterStore::kRemove
                                          : vaultlayout::JournalAfterStore::kStartNew);
    rememberStored(sealedIndex_, lineage, std::move(stored_.journal),
                   std::move(stored_.journalEnd));
    noteSeen(session, lineage);
}

void VaultStore::rememberWholeMatch(std::span<const std::uint8_t> sealedIndex,
                                    std::uint64_t sequence) {
    wholeMatch_.seal.assign(sealedIndex.begin(),
                            sealedIndex.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min(sealedIndex.size(), kSealPrefix)));
    wholeMatch_.sequence = sequence;
}

void VaultStore::appendRecord(const Session& session, const JournalChanges& changes) {
    const IndexJournal journal(crypto_, session.key);
    JournalPosition end = stored_.journalEnd;
    if (!stored_.journal) {
        Bytes bytes = journal.start(stored_.lineage.revision, end);
        const Bytes record = journal.record(changes, end);
        bytes.insert(bytes.end(), record.begin(), record.end());
        session.backend->write(kJournalName, bytes);
        stored_.journal = std::move(bytes);
    } else {
        const Bytes record = journal.record(changes, end);
        session.backend->append(kJournalName, record);
        stored_.journal->insert(stored_.journal->end(), record.begin(), record.end());
    }
    stored_.journalEnd = std::move(end);
}

}  // namespace quillvex
