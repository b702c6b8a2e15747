#include "store/VaultStore.h"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

#include "store/index/IndexMerge.h"
#include "store/index/IsoTimestamp.h"
#include "store/index/Uuid.h"
#include "store/index/VaultIndexCodec.h"
#include "store/VaultLayout.h"

namespace quillvex {
namespace {

using vaultlayout::blobName;
using vaultlayout::kDataFolder;
using vaultlayout::kIndexName;
using vaultlayout::kJournalName;

// Past this length the journal goes into the full index at the next store: it bounds what a
// store reads back before it appends and what an unlock replays.
constexpr std::size_t kJournalLimit = std::size_t{1} << 20;

constexpr const char* kNoVault = "No vault is open";
constexpr const char* kIndexNotOpenable =
    "The vault index could not be opened, so changes are refused to keep the stored index intact";
constexpr const char* kIndexNotStored = "The vault index could not be stored: ";
constexpr const char* kIndexNotRead =
    "The vault index could not be read, so the vault was not opened and nothing was changed: ";
constexpr const char* kStoredIndexForeign =
    "another device stored a vault index that this vault key cannot open, so it is left as it is";

std::string nowText() {
    return formatIsoTimestamp(std::chrono::system_clock::now());
}

/// A time for conflict copy names: "2024-05-01 12-30-00" (no ":", which some systems refuse).
std::string conflictLabel() {
    std::string text = nowText().substr(0, 19);
    for (char& c : text) {
        if (c == 'T') c = ' ';
        if (c == ':') c = '-';
    }
    return text;
}

std::size_t countBlobs(const std::vector<std::string>& names) {
    return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), Uuid::isCanonical));
}

void requireValidPath(std::string_view path) {
    // The index is stored as UTF-8 JSON and read back strictly; a path that is not UTF-8
    // would make the whole stored index unreadable.
    if (!VaultIndexCodec::isValidUtf8(path)) throw StorageError("Invalid path: not UTF-8 text");
}

/// Refuses to move or copy `source` to `target` where a file and a directory would share a
/// path (a reader could not tell which one the path is).
void requireNoKindClash(const VaultIndex& index, const char* verb, std::string_view source,
                        std::string_view target) {
    const auto clash = index.kindClash(source, target);
    if (!clash) return;
    throw PathKindClashError("Cannot " + std::string(verb) + " " + std::string(source) + " to " +
                             std::string(target) + ": " + *clash + " is " +
                             (index.isFile(*clash) ? "a file" : "a directory") + " already");
}

/// Refuses to write a file below a file, which entering it would list as a directory too (a
/// reader could not tell which one the path is).
void requireNoFileClash(const VaultIndex& index, std::string_view path) {
    const auto clash = index.fileBecomingDirectory(path);
    if (!clash) return;
    throw PathKindClashError("Cannot write " + std::string(path) + ": " + *clash +
                             " is a file already");
}

/// The path that `path` (below `from`, a prefix ending in "/") takes below `to`.
std::string rebase(const std::string& path, std::string_view from, std::string_view to) {
    return std::string(to) + path.substr(from.size());
}

using Claim = PathClaims::Claim;
using Scope = PathClaims::Scope;
using Mode = PathClaims::Mode;

}  // namespace

struct VaultStore::Session {
    Session(SecureBytes sessionKey, std::shared_ptr<StorageBackend> sessionBackend)
        : key(std::move(sessionKey)), backend(std::move(sessionBackend)) {}

    SecureBytes key;
    std::shared_ptr<StorageBackend> backend;
    /// False from the moment a lock takes the session away (VaultOpenToken).
    std::atomic<bool> open{true};
};

// ------------------------------------------------------------ operation bookkeeping

/// Counts an operation as in progress so that detach waits for it, and keeps the session
/// (key and backend) it started with.
class VaultStore::Operation {
  public:
    Operation(VaultStore& store, std::shared_ptr<Session> session)
        : store_(&store), session_(std::move(session)) {}
    Operation(Operation&& other) noexcept
        : store_(std::exchange(other.store_, nullptr)), session_(std::move(other.session_)) {}
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    Operation& operator=(Operation&&) = delete;
    ~Operation() {
        if (store_ == nullptr) return;
        std::lock_guard lock(store_->stateMutex_);
        if (--store_->operationsInProgress_ == 0) store_->idle_.notify_all();
    }

    const Session& session() const { return *session_; }
    StorageBackend& backend() const { return *session_->backend; }
    const SecureBytes& key() const { return session_->key; }
    /// Tells later whether the same vault is still attached, without keeping it alive.
    VaultOpenToken sessionToken() const {
        return std::shared_ptr<const std::atomic<bool>>(session_, &session_->open);
    }

  private:
    VaultStore* store_;
    std::shared_ptr<Session> session_;
};

std::optional<VaultStore::Operation> VaultStore::tryBegin(bool changing) {
    std::lock_guard lock(stateMutex_);
    if (!session_) return std::nullopt;
    if (changing && storedIndexNotOpenable_) throw StorageError(kIndexNotOpenable);
    ++operationsInProgress_;
    return std::optional<Operation>(std::in_place, *this, session_);
}

VaultStore::Operation VaultStore::begin(bool changing) {
    auto operation = tryBegin(changing);
    if (!operation) throw StorageError(kNoVault);
    return std::move(*operation);
}

/// The index changes of one operation. commit() returns once a stored index holds them and
/// then deletes the blobs they left unreferenced. When the operation fails part-way, the
/// changes already made are still stored, so the stored index matches the blobs.
class VaultStore::Changes {
  public:
    Changes(VaultStore& store, const Session& session)
        : store_(store), session_(session), mergesAtStart_(store.merges_.load()) {}
    Changes(const Changes&) = delete;
    Changes& operator=(const Changes&) = delete;
    ~Changes() {
        if (!committed_ && last_ != 0) {
            try {
                store_.commitThrough(last_, session_);
                removeOrphans();
            } catch (const std::exception&) {
                // Already unwinding from the error that stopped the operation; that one is
                // the caller's answer, and the next successful store includes these changes.
            }
        }
        for (const auto& uuid : reserved_) store_.releaseBlob(uuid);
    }

    /// Marks `uuid`'s blob as about to be entered, before it is written, so that the orphan
    /// collection leaves it alone until this operation has ended.
    void reserve(const std::string& uuid) {
        store_.reserveBlob(uuid);
        reserved_.push_back(uuid);
    }

    template <class Change>
    void apply(Change&& change) {
        std::unique_lock lock(store_.indexMutex_);
        change(store_.index_);
        last_ = ++store_.changeSequence_;
    }

    /// `uuid`'s blob is deleted once the index no longer referring to it is stored.
    void orphan(std::string uuid) { orphans_.push_back(std::move(uuid)); }

    /// Enters `entry` at `path` with its missing parents; the blob of an entry it replaces
    /// is orphaned unless it is the same blob.
    void place(VaultIndex& index, const std::string& path, const FileEntry& entry) {
        index.ensureParents(path);
        auto replaced = index.putFile(path, entry);
        if (replaced && replaced->uuid != entry.uuid) orphan(replaced->uuid);
    }

    /// Deletes `uuid`'s blob, written by this operation and then not entered: nothing names
    /// it, so it need not wait for the orphan collection (which gets it if this fails).
    void discard(const std::string& uuid) {
        try {
            session_.backend->remove(blobName(uuid));
        } catch (const std::exception&) {
            // Already answering with the error that stopped the entry.
        }
    }

    void commit() {
        committed_ = true;
        if (last_ != 0) store_.commitThrough(last_, session_);
        removeOrphans();
    }

  private:
    void removeOrphans() {
        if (orphans_.empty()) return;
        // A merge with another device's index may have entered one of these blobs again
        // (their move of a file this operation replaced, say).
        std::unordered_set<std::string> inUse;
        if (store_.merges_.load() != mergesAtStart_) {
            std::shared_lock lock(store_.indexMutex_);
            for (const auto& [path, entry] : store_.index_.files()) inUse.insert(entry.uuid);
        }
        for (; !orphans_.empty(); orphans_.pop_back()) {
            if (inUse.contains(orphans_.back())) continue;
            try {
                session_.backend->remove(blobName(orphans_.back()));
            } catch (const std::exception&) {
                // The change is stored and done; the blob is an orphan for the collection.
            }
        }
    }

    VaultStore& store_;
    const Session& session_;
    const std::uint64_t mergesAtStart_;
    std::uint64_t last_ = 0;
    bool committed_ = false;
    std::vector<std::string> orphans_;
    std::vector<std::string> reserved_;
};

void VaultStore::reserveBlob(const std::string& uuid) {
    std::lock_guard lock(reservedMutex_);
    reservedBlobs_.insert(uuid);
}

void VaultStore::releaseBlob(const std::string& uuid) {
    std::lock_guard lock(reservedMutex_);
    if (auto it = reservedBlobs_.find(uuid); it != reservedBlobs_.end()) reservedBlobs_.erase(it);
}

void VaultStore::commitThrough(std::uint64_t sequence, const Session& session) {
    std::unique_lock lock(commitMutex_);
    for (;;) {
        if (storedSequence_ >= sequence) return;
        if (attemptedSequence_ >= sequence) {
            if (lastStoreFull_) throw StorageFullError(lastStoreError_);
            throw StorageError(lastStoreError_);
        }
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
        bool wroteStored = false;
        try {
            // No other store may write the index or the journal between this check and this store.
            const auto indexLock = session.backend->lockIndex();
            const bool mustStoreWhole = catchUp(session);
            const bool whole =
                mustStoreWhole || wholeWanted_.exchange(false) || closing_ ||
                !session.backend->appendsInPlace() || (stored_.journal && !journalTakesRecords()) ||
                stored_.lineage.revision.empty() || stored_.journalEnd.length >= kJournalLimit;
            VaultIndex::Lineage lineage;
            JournalChanges changes;
            {
                std::unique_lock indexLock(indexMutex_);
                if (whole) {
                    const VaultIndex::Lineage current = index_.lineage();
                    index_.startRevision(Uuid::random(crypto_), {&current, &stored_.lineage});
                    lineage = index_.lineage();
                    VaultIndexCodec::encode(index_, indexText_);
                } else {
                    changes = JournalChanges::of(pending_, index_);
                }
                // Changes applied from now on are relative to what this store writes.
                inFlight = std::exchange(pending_, {});
                snapshot = changeSequence_;
                created = blobsCreated_;
            }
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
        } catch (const StorageFullError& e) {
            failure = e.what();
            full = true;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) {
            // Not stored: the changes go out with the next store, which first reads again
            // whatever this one may have left half written.
            std::unique_lock indexLock(indexMutex_);
            pending_.prepend(std::move(inFlight));
            // What is stored may be half written now.
            if (wroteStored) stored_.known = false;
        }
        lock.lock();
        storing_ = false;
        attemptedSequence_ = std::max(attemptedSequence_, snapshot);
        if (failure.empty()) {
            storedSequence_ = std::max(storedSequence_, snapshot);
        } else {
            lastStoreError_ = kIndexNotStored + failure;
            lastStoreFull_ = full;
        }
        commitDone_.notify_all();
    }
}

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
    for (const auto& record : records) {
        for (const auto& [path, entry] : record.files) {
            if (!pending_.files.contains(path)) {
                theirs([&] {
                    entry ? (void)index_.putFile(path, *entry) : (void)index_.takeFile(path);
                });
                continue;
            }
            // Both changed the path: what is stored now is theirs.
            pending_.files.insertOrAssign(path, entry);
            const FileEntry* mine = index_.findFile(path);
            if (!entry || (mine != nullptr && mine->uuid == entry->uuid)) continue;
            if (mine == nullptr) {
                // Deleted here, written there: their content stays.
                theirs([&] { index_.putFile(path, *entry); });
                pending_.files.take(path);
                continue;
            }
            const std::string copy = IndexMerge::conflictCopyPath(path, label, index_);
            index_.putFile(copy, *entry);
        }
        for (const auto& [path, listed] : record.directories) {
            if (pending_.directories.contains(path)) {
                pending_.directories.insertOrAssign(path, listed);
            } else if (listed) {
                theirs([&] { index_.addDirectory(path); });
            } else if (index_.filePathsStartingWith(path + "/").empty()) {
                theirs([&] { index_.removeDirectory(path); });
            }
        }
    }
    ++merges_;
}

VaultIndex VaultStore::storedState() const {
    VaultIndex state = index_;
    for (const auto& [path, entry] : pending_.files) {
        if (entry) {
            state.putFile(path, *entry);
        } else {
            state.takeFile(path);
        }
    }
    for (const auto& [path, listed] : pending_.directories) {
        if (listed) {
            state.addDirectory(path);
        } else {
            state.removeDirectory(path);
        }
    }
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
        merged = IndexMerge::merge(storedState(), index_, theirs, conflictLabel());
        index_ = std::move(merged.merged);
        // The stored state is theirs now: what differs from it is this store's to write.
        IndexChangeLog differences;
        for (const auto& [path, entry] : index_.files()) {
            const FileEntry* there = theirs.findFile(path);
            if (there == nullptr || !(*there == entry)) {
                differences.files.insertOrAssign(
                    path, there ? std::optional<FileEntry>(*there) : std::nullopt);
            }
        }
        for (const auto& [path, entry] : theirs.files()) {
            if (!index_.isFile(path)) differences.files.insertOrAssign(path, entry);
        }
        for (const auto& [path, unused] : index_.directories()) {
            if (!theirs.isListedDirectory(path))
                differences.directories.insertOrAssign(path, false);
        }
        for (const auto& [path, unused] : theirs.directories()) {
            if (!index_.isListedDirectory(path)) differences.directories.insertOrAssign(path, true);
        }
        pending_ = std::move(differences);
    }
    ++merges_;
    rememberStored(*sealed, storedLineage, std::move(journal), std::move(end));
    // Kept because theirs may not have seen them; one whose blob is gone was deleted there.
    for (const auto& [path, uuid] : merged.restored) {
        if (session.backend->exists(blobName(uuid))) continue;
        std::unique_lock lock(indexMutex_);
        const FileEntry* entry = index_.findFile(path);
        if (entry != nullptr && entry->uuid == uuid) index_.takeFile(path);
    }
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

// ------------------------------------------------------------ lifecycle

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
        session_ = std::make_shared<Session>(SecureBytes(masterKey.span()), backend);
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
    }
    std::lock_guard lock(commitMutex_);
    storedSequence_ = attemptedSequence_ = changeSequence_;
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
            ++changeSequence_;
            wholeMatch_ = {};
            if (openable && !journal) rememberWholeMatch(*sealed, changeSequence_);
        }
        storedSequence_ = attemptedSequence_ = changeSequence_;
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
        sequence = ++changeSequence_;
    }
    freshIndex_ = true;
    setStoredIndexNotOpenable(false);
    commitThrough(sequence, operation.session());
}

IndexMissingError::IndexMissingError(std::size_t blobCount)
    : StorageError("The vault index (" + std::string(kIndexName) + ") is missing, but " +
                   kDataFolder + "/ holds " + std::to_string(blobCount) +
                   " sealed files, so the vault was not opened and nothing was changed. Put "
                   "the index file back if you have it, or run \"" +
                   std::string(kRepairCommand) + "\" to rebuild the index from the sealed files.") {
}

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

bool VaultStore::isAttached() const {
    std::lock_guard lock(stateMutex_);
    return session_ != nullptr;
}

bool VaultStore::storedIndexNotOpenable() const {
    std::lock_guard lock(stateMutex_);
    return storedIndexNotOpenable_;
}

std::shared_ptr<StorageBackend> VaultStore::backend() const {
    std::lock_guard lock(stateMutex_);
    return session_ ? session_->backend : nullptr;
}

// ------------------------------------------------------------ queries

bool VaultStore::isDirectory(std::string_view path) const {
    std::shared_lock lock(indexMutex_);
    return index_.isDirectory(path);
}

bool VaultStore::isFile(std::string_view path) const {
    std::shared_lock lock(indexMutex_);
    return index_.isFile(path);
}

std::optional<FileEntry> VaultStore::fileEntry(std::string_view path) const {
    std::shared_lock lock(indexMutex_);
    const FileEntry* entry = index_.findFile(path);
    return entry ? std::optional<FileEntry>(*entry) : std::nullopt;
}

std::vector<VaultChild> VaultStore::listChildren(std::string_view path) const {
    std::shared_lock lock(indexMutex_);
    return index_.listChildren(path);
}

VaultIndex VaultStore::indexSnapshot() const {
    std::shared_lock lock(indexMutex_);
    return index_;
}

// ------------------------------------------------------------ file operations

std::optional<Bytes> VaultStore::readFile(std::string_view path) {
    auto operation = tryBegin(false);
    if (!operation) return std::nullopt;  // no vault: the (fresh) index holds no file
    auto hold = claims_.acquire({Claim{std::string(path), Scope::Path, Mode::Shared}});
    const auto entry = fileEntry(path);
    if (!entry) return std::nullopt;
    auto sealed = operation->backend().readIfPresent(blobName(entry->uuid));
    if (!sealed) return std::nullopt;
    const auto plaintext = crypto_.openInPlace(*sealed, operation->key());
    sealed->erase(sealed->begin(),
                  sealed->begin() + static_cast<std::ptrdiff_t>(sealed->size() - plaintext.size()));
    return std::move(*sealed);
}

std::optional<FileStream> VaultStore::openFile(std::string_view path, std::size_t chunk,
                                               const std::optional<ByteRange>& range) {
    std::optional<FileStream> stream;
    {
        auto operation = tryBegin(false);
        if (!operation) return std::nullopt;  // no vault: the (fresh) index holds no file
        auto hold = claims_.acquire({Claim{std::string(path), Scope::Path, Mode::Shared}});
        const auto entry = fileEntry(path);
        if (!entry) return std::nullopt;
        auto reader = operation->backend().openIfPresent(blobName(entry->uuid));
        if (!reader) return std::nullopt;
        stream.emplace(FileStream(std::move(reader), operation->key(), std::move(hold),
                                  operation->sessionToken(), chunk, range));
    }
    // The checking pass of a large file takes a while; like a pending write, it must not hold
    // up a lock, which only has to make it fail.
    stream->verify();
    return stream;
}

void VaultStore::writeFile(std::string_view path, std::span<const std::uint8_t> bytes) {
    requireValidPath(path);
    Operation operation = begin(true);
    storeSealed(path, operation, crypto_.seal(bytes, operation.key()), bytes.size());
}

std::optional<PendingBlob> VaultStore::beginWrite(std::size_t chunk) {
    auto operation = tryBegin(true);
    if (!operation) return std::nullopt;
    // The pending write does not count as an operation in progress: a slow upload must not
    // hold up a lock, which only has to make the write fail.
    const std::string uuid = Uuid::random(crypto_);
    reserveBlob(uuid);
    std::shared_ptr<void> reservation(static_cast<void*>(this),
                                      [this, uuid](void*) { releaseBlob(uuid); });
    return PendingBlob(BlobSealer(operation->key()),
                       operation->backend().createStreaming(blobName(uuid)), uuid,
                       operation->sessionToken(), std::move(reservation), chunk);
}

void VaultStore::finishWrite(std::string_view path, PendingBlob&& content) {
    requireValidPath(path);
    Operation operation = begin(true);
    if (content.vault_.lock().get() != &operation.session().open) {
        throw StorageError("The vault was locked while the file was being written");
    }
    // Taken over here, so its reservation lasts until the index naming its blob is stored.
    PendingBlob blob = std::move(content);
    blob.finish();
    auto hold = claims_.acquire({Claim{std::string(path), Scope::Path, Mode::Exclusive}});
    Changes changes(*this, operation.session());
    enterBlob(path, changes, blob.uuid_, blob.size(), std::move(hold));
}

void VaultStore::storeSealed(std::string_view path, const Operation& operation, Bytes sealed,
                             std::uint64_t plaintextLength) {
    auto hold = claims_.acquire({Claim{std::string(path), Scope::Path, Mode::Exclusive}});
    {
        // Refused before a blob is written; enterBlob checks again when it enters it.
        std::shared_lock lock(indexMutex_);
        requireNoFileClash(index_, path);
    }
    // Every write gets a blob of its own: the previous content stays whole until an index
    // without it is stored, and another device's index may still name it.
    const std::string uuid = Uuid::random(crypto_);
    Changes changes(*this, operation.session());
    changes.reserve(uuid);
    operation.backend().create(blobName(uuid), sealed);
    Bytes().swap(sealed);
    enterBlob(path, changes, uuid, plaintextLength, std::move(hold));
}

void VaultStore::enterBlob(std::string_view path, Changes& changes, const std::string& uuid,
                           std::uint64_t plaintextLength, PathClaims::Hold hold) {
    try {
        changes.apply([&](VaultIndex& index) {
            // Checked here, under the lock that the change is made under: a file may have been
            // entered at an ancestor since the blob was begun.
            requireNoFileClash(index, path);
            changes.place(index, std::string(path), FileEntry{uuid, plaintextLength, nowText()});
            ++blobsCreated_;
        });
    } catch (const PathKindClashError&) {
        changes.discard(uuid);
        throw;
    }
    hold.release();
    changes.commit();
}

bool VaultStore::makeDirectory(std::string_view path) {
    requireValidPath(path);
    Operation operation = begin(true);
    Changes changes(*this, operation.session());
    bool created = false;
    {
        std::shared_lock lock(indexMutex_);
        if (index_.isDirectory(path)) return false;
    }
    changes.apply([&](VaultIndex& index) { created = index.addDirectory(std::string(path)); });
    changes.commit();
    return created;
}

void VaultStore::ensureParents(std::string_view path) {
    requireValidPath(path);
    Operation operation = begin(true);
    Changes changes(*this, operation.session());
    changes.apply([&](VaultIndex& index) { index.ensureParents(path); });
    changes.commit();
}

bool VaultStore::remove(std::string_view path) {
    Operation operation = begin(true);
    auto hold = claims_.acquire({Claim{std::string(path), Scope::Subtree, Mode::Exclusive}});
    Changes changes(*this, operation.session());

    // The blobs go only once an index without them is stored: deleted earlier, a crash or a
    // failed store would leave the stored index naming blobs that are gone.
    if (const auto entry = fileEntry(path)) {
        changes.apply([&](VaultIndex& index) { index.takeFile(path); });
        changes.orphan(entry->uuid);
    } else if (isDirectory(path) && path != "/") {
        const std::string prefix = std::string(path) + "/";
        changes.apply([&](VaultIndex& index) {
            for (const auto& file : index.filePathsStartingWith(prefix)) {
                changes.orphan(index.takeFile(file)->uuid);
            }
            index.removeDirectory(path);
            for (const auto& directory : index.directoriesStartingWith(prefix)) {
                index.removeDirectory(directory);
            }
        });
    } else {
        return false;
    }
    hold.release();
    changes.commit();
    return true;
}

bool VaultStore::move(std::string_view source, std::string_view target) {
    requireValidPath(target);
    Operation operation = begin(true);
    auto hold = claims_.acquire({Claim{std::string(source), Scope::Subtree, Mode::Exclusive},
                                 Claim{std::string(target), Scope::Subtree, Mode::Exclusive}});
    {
        std::shared_lock lock(indexMutex_);
        requireNoKindClash(index_, "move", source, target);
    }
    Changes changes(*this, operation.session());

    if (const auto entry = fileEntry(source)) {
        changes.apply([&](VaultIndex& index) {
            index.takeFile(source);
            changes.place(index, std::string(target), *entry);
        });
    } else if (isDirectory(source) && source != "/") {
        const std::string from = std::string(source) + "/";
        const std::string to = std::string(target) + "/";
        changes.apply([&](VaultIndex& index) {
            index.removeDirectory(source);
            index.addDirectory(std::string(target));
            for (const auto& path : index.filePathsStartingWith(from)) {
                const FileEntry moved = *index.takeFile(path);
                changes.place(index, rebase(path, from, to), moved);
            }
            for (const auto& path : index.directoriesStartingWith(from)) {
                index.removeDirectory(path);
                index.addDirectory(rebase(path, from, to));
            }
        });
    } else {
        return false;
    }
    hold.release();
    changes.commit();
    return true;
}

bool VaultStore::copy(std::string_view source, std::string_view target) {
    requireValidPath(target);
    Operation operation = begin(true);
    auto hold = claims_.acquire({Claim{std::string(source), Scope::Subtree, Mode::Shared},
                                 Claim{std::string(target), Scope::Subtree, Mode::Exclusive}});
    {
        std::shared_lock lock(indexMutex_);
        requireNoKindClash(index_, "copy", source, target);
    }
    Changes changes(*this, operation.session());

    // Duplicates one blob under a new uuid and enters it at `to`.
    const auto copyFile = [&](const FileEntry& original, const std::string& to) {
        const std::string uuid = Uuid::random(crypto_);
        changes.reserve(uuid);
        operation.backend().copy(blobName(original.uuid), blobName(uuid));
        changes.apply([&](VaultIndex& index) {
            changes.place(index, to, FileEntry{uuid, original.size, nowText()});
        });
    };

    if (const auto entry = fileEntry(source)) {
        copyFile(*entry, std::string(target));
    } else if (isDirectory(source) && source != "/") {
        const std::string from = std::string(source) + "/";
        const std::string to = std::string(target) + "/";
        std::vector<std::pair<std::string, FileEntry>> below;
        {
            std::shared_lock lock(indexMutex_);
            for (const auto& path : index_.filePathsStartingWith(from)) {
                below.emplace_back(path, *index_.findFile(path));
            }
        }
        changes.apply([&](VaultIndex& index) { index.addDirectory(std::string(target)); });
        for (const auto& [path, original] : below) copyFile(original, rebase(path, from, to));
        changes.apply([&](VaultIndex& index) {
            for (const auto& path : index.directoriesStartingWith(from)) {
                index.addDirectory(rebase(path, from, to));
            }
        });
    } else {
        return false;
    }
    hold.release();
    changes.commit();
    return true;
}

// ------------------------------------------------------------ orphan collection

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
                                                       bool& settled) {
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
    }
    // Read after the index: a store of the whole index in between leaves a journal that
    // names nothing the index lacks. Its records count even when a reader would skip them.
    if (journal) {
        vaultlayout::addJournalBlobs(IndexJournal(crypto_, session.key).read(*journal), inUse);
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
    if (!attached([&] {
            const auto inUse = blobsInUse(session, *sealed, journal, settled);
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
    // Compared in the storage's own clock: the index was stored at least this long after
    // anything collected was written, so no write under way anywhere can still need it.
    const auto cutoff = index->modified - vaultlayout::kSafetyAge;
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
    removeOlder(backend.itemsNamed(kDataFolder, unused), std::string(kDataFolder) + "/",
                [](const std::string&) { return true; });
    return removed;
}

}  // namespace quillvex
