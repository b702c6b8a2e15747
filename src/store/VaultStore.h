#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "crypto/Bytes.h"
#include "crypto/CryptoEngine.h"
#include "crypto/SecureBytes.h"
#include "store/BackgroundTask.h"
#include "store/FileStream.h"
#include "store/PathClaims.h"
#include "store/PendingBlob.h"
#include "store/SeenIndexMemory.h"
#include "store/backend/StorageBackend.h"
#include "store/backend/StorageError.h"
#include "store/index/FileEntry.h"
#include "store/index/IndexJournal.h"
#include "store/index/VaultIndex.h"

namespace quillvex {

/// The command that rebuilds a vault's index from its sealed files.
inline constexpr const char* kRepairCommand = "quillvex-cli check --repair";
/// The command that checks a vault without changing it.
inline constexpr const char* kCheckCommand = "quillvex-cli check";

/// The vault has no index while its data folder holds sealed files: not a fresh vault, so it
/// is not opened (and nothing stored over it). The text names kRepairCommand.
class IndexMissingError : public StorageError {
  public:
    explicit IndexMissingError(std::size_t blobCount);
};

/// The stored index is there but does not open with the vault's key (damaged, or another
/// vault's): the vault is not served, since an empty listing would pass for a vault whose
/// files are gone. The text names kCheckCommand.
class IndexNotOpenableError : public StorageError {
  public:
    IndexNotOpenableError();
};

/// The stored index is older than one this device has seen of the vault (or was not made from
/// it): a copy put back by a sync tool or from a backup, or a server serving an old copy. The
/// vault is not opened, so nothing is stored over the newer index or collected as unused.
class IndexRolledBackError : public StorageError {
  public:
    IndexRolledBackError(std::uint64_t storedGeneration, std::uint64_t seenGeneration);
};

/// The files of one unlocked vault: each file's content is one sealed blob "data/" + uuid
/// (chunked when written by this version, a single box when by an earlier one; the blob's
/// header tells which, docs/blob-format.md),
/// and the sealed index "metadata.json.enc" maps user-visible paths to those blobs.
///
/// Thread-safe: the WebDAV server calls it from several request threads at once. Backend
/// I/O runs outside the index lock; operations on overlapping paths (the same file, or a
/// directory and anything below it) take turns, others run side by side. A changing
/// operation returns only once a stored index holds its change, and changes that arrive
/// while an index is being stored share the next store (group commit), written in order.
///
/// Failures throw: StorageError for the store's own refusals, and the backend's or the
/// cipher's errors unchanged. A refused or failed change changes nothing: each operation
/// changes the index in memory in one step, undone when any step of storing it fails. A
/// change whose index could not be stored throws StorageError ("The vault index could not
/// be stored: " + reason; StorageFullError when the storage is full) rather than report a
/// success that a lock or crash would undo. The changes that share a store share its answer:
/// when the store fails, every change not stored yet (those it carried and those made while
/// it ran) is undone in memory and each of their operations throws that error, so memory
/// holds what is stored. Their new blobs are deleted; when the failed store may have written
/// part of an index or journal naming them, they are left instead, for the orphan
/// collection, and the next store, which reads the stored index again, takes whatever did get
/// stored. Paths are absolute, "/"-separated, without a trailing "/".
///
/// Several stores, in this or other processes or on other devices, may work on one vault:
/// before each index store the stored index is read again, and when another store replaced
/// it since, this store's changes are merged onto it (IndexMerge) rather than written over it.
/// Every write gets a new blob, and replaced or deleted blobs go only after the index store.
class VaultStore {
  public:
    VaultStore() { index_.recordChangesIn(&pending_); }
    ~VaultStore();
    VaultStore(const VaultStore&) = delete;
    VaultStore& operator=(const VaultStore&) = delete;

    /// Copies the key (the caller keeps and wipes its own), takes the backend, prepares it
    /// and loads the index. A store already attached is detached first. Errors propagate and
    /// leave the store detached.
    void attach(const SecureBytes& masterKey, std::shared_ptr<StorageBackend> backend);
    /// What this device remembers of the vault's newest index, for the attaches from now on:
    /// load() refuses an older index (IndexRolledBackError), the orphan collection deletes
    /// nothing while the stored index is older, and every index read or stored that is newer
    /// is remembered. None (the default) checks nothing.
    void setSeenIndexMemory(std::shared_ptr<SeenIndexMemory> memory);
    /// The name of this device or profile, for the attaches from now on: every file written
    /// records it, so that a conflict copy made of it on another device names where it came
    /// from. Empty (the default) records none.
    void setWriterName(std::string name);
    /// Waits for the operations in progress, overwrites the key copy with zeros, drops the
    /// backend and starts a fresh index. Later operations find no vault.
    void detach();

    /// Reads "metadata.json.enc" into memory; stores a fresh index only when the backend says
    /// definitely that there is none and "data" holds no blob (else IndexMissingError). An
    /// index that cannot be read (a time-out, a refused answer) throws StorageError. One that
    /// cannot be opened, decoded or that has members of the wrong type makes the store work on
    /// an empty index and refuse every change (storedIndexNotOpenable()), so the stored index
    /// is never replaced. Does nothing without key or backend.
    void load();
    /// Stores the whole index now (joining a store already under way). Throws StorageError
    /// when it cannot be stored; does nothing without key or backend or while the stored
    /// index is not openable.
    void save();

    bool isAttached() const;
    bool hasMasterKey() const { return isAttached(); }
    /// True after load found a stored index that it could not open; false after detach.
    bool storedIndexNotOpenable() const;
    /// The attached backend (for the quota location), or none.
    std::shared_ptr<StorageBackend> backend() const;

    bool isDirectory(std::string_view path) const;
    bool isFile(std::string_view path) const;
    std::optional<FileEntry> fileEntry(std::string_view path) const;
    /// Files first, then directories, each in index order.
    std::vector<VaultChild> listChildren(std::string_view path) const;
    /// A copy of the whole in-memory index.
    VaultIndex indexSnapshot() const;

    /// The plaintext of the file at `path`; none (not found) when the path is no file or its
    /// blob is missing. Errors of reading or opening the blob propagate.
    std::optional<Bytes> readFile(std::string_view path);
    /// The file at `path` opened for reading in pieces of `chunk` bytes, after the start of
    /// what it hands out was checked (FileStream: the chunks there and the last one of a
    /// chunked blob; the whole tag of a single box, once per unlock; errors of reading or
    /// opening propagate then);
    /// none (not found) when the path is no file or its blob is missing. The stream holds the
    /// path's claim until it goes away: writes to the path wait for it. With a `range`, the
    /// stream hands out only the bytes it names (none when it names no byte of the file).
    std::optional<FileStream> openFile(std::string_view path,
                                       std::size_t chunk = FileStream::kChunk,
                                       const std::optional<ByteRange>& range = std::nullopt);
    /// Seals `bytes` into a new blob (a replaced file's blob goes once the index is stored),
    /// lists the missing parent directories and records size and time. Throws
    /// StorageFullError when the storage has no room, with everything stored before intact.
    void writeFile(std::string_view path, std::span<const std::uint8_t> bytes);
    /// Starts a write whose content is sealed as it arrives (PendingBlob::append) straight
    /// into a new blob, chunk by chunk; none when no vault is attached. Throws, as
    /// writeFile does, while the stored index is not openable, and the backend's error when
    /// the blob cannot be created.
    std::optional<PendingBlob> beginWrite();
    /// Stores a write begun by beginWrite as writeFile stores its bytes. Throws StorageError
    /// when the vault it was begun for is no longer attached.
    void finishWrite(std::string_view path, PendingBlob&& content);
    /// False (refused, nothing changed) for "/" and for a listed directory. Ancestors are
    /// not created. With `replaceTarget`, whatever is at `path` (a file, or a directory and
    /// everything below it) makes way for the empty directory in the same change.
    bool makeDirectory(std::string_view path, bool replaceTarget = false);
    /// Removes a file (a file wins over a directory of the same path) or a directory with
    /// everything below it; false when the path is neither.
    bool remove(std::string_view path);
    /// Moves a file (entry unchanged) or a directory tree; false when the source is neither.
    /// A replaced target file's blob is deleted. With `replaceTarget`, whatever is at the
    /// target (a file or a directory tree) is removed in the same change, so a move that
    /// fails leaves it in place. Throws PathKindClashError, changing nothing, where a file and
    /// a directory would share a path (VaultIndex::kindClash).
    bool move(std::string_view source, std::string_view target, bool replaceTarget = false);
    /// Copies a file (new uuid, byte-identical blob) or a directory tree; false when the
    /// source is neither. A replaced target file's blob is deleted; `replaceTarget` as for
    /// move. Throws as move does where a file and a directory would share a path.
    bool copy(std::string_view source, std::string_view target, bool replaceTarget = false);
    /// Lists every proper ancestor of `path` that is not listed yet, outermost first.
    void ensureParents(std::string_view path);

    /// Deletes the blobs in "data" that nothing refers to (left by a crash between a blob
    /// write and the index store, or by a delete that failed) and the backend's own leftovers
    /// (StorageBackend::isLeftoverName) in the vault root and in "data". A blob is unreferenced
    /// only when neither the index read from storage just now nor the one in memory names it,
    /// and no operation of this store is about to enter it; and it, like a leftover, goes only
    /// when it is older than the stored index by the safety age (vaultlayout::kSafetyAge), so
    /// a write under way in another process or on another device keeps its blob. Does nothing
    /// when the backend cannot list, when there is no stored index, when this attach made a
    /// fresh index, while the index in memory holds changes not stored yet, or while a journal
    /// could not be read whole (a damaged tail, or one kept aside for the repair). Returns how
    /// many items were deleted; errors propagate. attach() starts it beside the serving vault.
    std::size_t collectOrphans();
    /// Waits until the collection that attach started (beside the serving vault) has ended.
    /// attach starts it after the index is loaded, so the vault is served without waiting
    /// for it, and detach lets go of it at once: a collection that has not deleted a blob by
    /// then deletes none afterwards. Not to be called during attach or destruction.
    void awaitCollection();
    static bool isDirectChild(std::string_view parent, std::string_view child) {
        return VaultIndex::isDirectChild(parent, child);
    }

  private:
    struct Session;
    class Operation;
    class Changes;

    /// Starts an operation on the attached vault; none when no vault is attached. A changing
    /// operation is refused while the stored index is not openable.
    std::optional<Operation> tryBegin(bool changing);
    /// As tryBegin, but no vault is an error.
    Operation begin(bool changing);
    /// Returns once a stored index holds every change up to `sequence`; throws when the
    /// store that carried change `sequence` failed (the change is undone then), setting
    /// `mayBeStored` when that store may have written part of it.
    void commitThrough(std::uint64_t sequence, const Session& session, bool* mayBeStored = nullptr);
    /// After a failed store: undoes in memory every change not stored (`inFlight` and
    /// `inFlightChanges` are the ones the store carried), so that memory holds what is stored;
    /// returns the last change undone (indexMutex_ held).
    std::uint64_t rollBack(IndexChangeLog inFlight, IndexChangeLog inFlightChanges);
    void detachLocked();
    /// Writes a sealed blob for `path` and records its entry (the part of a write after
    /// sealing).
    void storeSealed(std::string_view path, const Operation& operation, Bytes sealed,
                     std::uint64_t plaintextLength);
    /// Enters the blob `uuid`, created and durable, as the content of `path`, then releases
    /// the path's claim and stores the index.
    void enterBlob(std::string_view path, Changes& changes, const std::string& uuid,
                   std::uint64_t plaintextLength, PathClaims::Hold hold);
    void loadIndex();
    /// Stores an empty index in place of one that is definitely absent from an empty vault.
    void startFreshIndex(const Operation& operation);
    /// Throws IndexRolledBackError when `lineage` is older than what the session's memory holds.
    static void refuseRollback(const Session& session, const VaultIndex::Lineage& lineage);
    /// Whether `lineage` is older than what the session's memory holds.
    static bool precedesSeen(const Session& session, const VaultIndex::Lineage& lineage);
    /// Remembers `lineage` in the session's memory when it is newer (or, `always`, in any case:
    /// a fresh index replaces what was remembered).
    static void noteSeen(const Session& session, const VaultIndex::Lineage& lineage,
                         bool always = false);
    /// After a merge: gives each entry whose sealed file another entry names too a copy of its
    /// own, and drops the entries of this store whose sealed file another writer deleted
    /// (listed, they could not be read). Runs in the storing thread, before it stores.
    void settleMerged(const Session& session);
    /// Called by the storing thread, under the backend's index lock, before it stores: brings
    /// into the index in memory what other stores wrote since this one last read or wrote.
    /// True when the whole index must be stored next (the journal cannot be appended to).
    bool catchUp(const Session& session);
    /// Whether the stored index was replaced since this store last read or wrote it (compared
    /// by its seal); when it was, merges it with `journal` (as read now) and returns true.
    /// True also when there is no index.
    bool indexReplaced(const Session& session, std::optional<Bytes> journal);
    /// Whether the journal as last read or written exists and takes more records.
    bool journalTakesRecords() const;
    /// Merges the journal records of another store, appended after what this one knew.
    void mergeRecords(const std::vector<JournalChanges>& records);
    /// Merges a full index and journal that another store wrote in place of the ones this one
    /// knew (a store of the whole index, or a lock that removed the journal).
    void mergeReplaced(const Session& session, std::optional<Bytes> sealedIndex,
                       std::optional<Bytes> journal);
    /// The index as last read or stored: the one in memory without the pending changes.
    VaultIndex storedState() const;
    /// Closes the journal, stores the whole index (indexText_, of `lineage`) and starts a new
    /// journal, or removes it when the vault is being locked.
    void storeWhole(const Session& session, const VaultIndex::Lineage& lineage);
    /// Deletes the sealed files that changes up to `storedThrough` (just stored) left
    /// unreferenced and no entry of the index in memory names, caught up with every other
    /// store: run by the storing thread while it holds the index lock, so that no other writer
    /// can store an entry naming one of them (a move made on an older view) in between.
    void deleteRetired(const Session& session, std::uint64_t storedThrough);
    /// Takes out of retired_ the sealed files an entry of the index in memory names again (a
    /// merge brought them in, or a failed store undid the change): indexMutex_ held. With
    /// `among`, only those are looked for, else every entry is.
    void keepRetiredNamed(const std::unordered_set<std::string>* among = nullptr);
    /// Appends the record of `changes` to the journal, starting one when there is none.
    void appendRecord(const Session& session, const JournalChanges& changes);
    /// Remembers `sealedIndex` (just read or written, of `lineage`) and `journal` (the
    /// journal's valid bytes, none when absent, ending at `end`) as what is stored now.
    void rememberStored(std::span<const std::uint8_t> sealedIndex, VaultIndex::Lineage lineage,
                        std::optional<Bytes> journal, JournalPosition end);
    /// At a lock: stores the whole index and removes the journal, so that a vault locked
    /// cleanly holds only the full index. Failures leave the journal for the next attach.
    void storeWholeForLock(const Session& session);
    /// Forgets what was last read or stored (commitMutex_ held).
    void forgetStoredIndex();
    void setStoredIndexNotOpenable(bool value);
    /// Starts collectOrphansOf on its own thread for the attached vault.
    void startCollection();
    /// Lets go of every collection under way: none touches this store or its key again.
    void severCollections();
    /// collectOrphans for `session`; with a `link`, on a collection's thread, its steps that
    /// touch this store or the key run only while it is not severed.
    std::size_t collectOrphansOf(const Session& session, BackgroundTask::Link* link);
    /// The blobs that must stay: named by the index in memory or by the stored index
    /// (`sealedIndex`, opened only when the index in memory may differ from it), by any record
    /// of `journal`, or reserved. `settled` is false (and the set incomplete) while changes in
    /// memory are not stored yet; else `storedLineage` is the stored index's.
    std::unordered_set<std::string> blobsInUse(const Session& session,
                                               std::span<const std::uint8_t> sealedIndex,
                                               const std::optional<Bytes>& journal, bool& settled,
                                               VaultIndex::Lineage& storedLineage);
    /// Notes that the index in memory at `sequence` is the full index sealed as `sealedIndex`
    /// (indexMutex_ held).
    void rememberWholeMatch(std::span<const std::uint8_t> sealedIndex, std::uint64_t sequence);
    void reserveBlob(const std::string& uuid);
    void releaseBlob(const std::string& uuid);

    CryptoEngine crypto_;

    // Serialises attach, detach and load.
    std::mutex lifecycleMutex_;
    // Guards session_, seenMemory_, storedIndexNotOpenable_ and the operation count.
    mutable std::mutex stateMutex_;
    std::condition_variable idle_;
    std::shared_ptr<Session> session_;
    std::shared_ptr<SeenIndexMemory> seenMemory_;
    std::string writerName_;
    bool storedIndexNotOpenable_ = false;
    int operationsInProgress_ = 0;

    // Guards index_, changeSequence_, retired_, wholeMatch_ and blobsCreated_.
    mutable std::shared_mutex indexMutex_;
    VaultIndex index_;
    std::uint64_t changeSequence_ = 0;
    // Sealed files that the change of a sequence number left unreferenced, to go once it is
    // stored (deleteRetired).
    std::vector<std::pair<std::uint64_t, std::string>> retired_;
    // Whether two entries of the index as loaded name one sealed file (stored by an earlier
    // version): a retired one is then looked for among all entries before it goes. Otherwise
    // every entry has a sealed file of its own (a merge settles any it shares), and only
    // merges and undone changes name a retired one again (keepRetiredNamed).
    bool sharedContentLoaded_ = false;
    // The full index (by its seal) that index_ equalled at change `sequence`, as loaded
    // without a journal or stored whole: while the two still match, the orphan collection
    // counts the blobs of the stored index from memory instead of opening it again.
    struct WholeMatch {
        Bytes seal;
        std::uint64_t sequence = 0;
    };
    WholeMatch wholeMatch_;
    // Blobs created in place (their folder entries not flushed yet) whose entries were
    // applied; the storing thread flushes the folder while this differs from blobsFlushed_.
    std::uint64_t blobsCreated_ = 0;

    PathClaims claims_;

    // Blobs being written or copied whose entries are not in the index yet.
    std::mutex reservedMutex_;
    std::multiset<std::string> reservedBlobs_;

    // Group commit: one thread stores at a time; the others wait for a store that covers
    // their change.
    std::mutex commitMutex_;
    std::condition_variable commitDone_;
    bool storing_ = false;
    // Every change up to it is stored or was undone by a failed store.
    std::uint64_t storedSequence_ = 0;
    std::uint64_t blobsFlushed_ = 0;  // only the storing thread uses it
    // The changes that failed stores undid, until each of their operations has heard so.
    struct Undone {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::string error;
        bool full = false;
        // Changes up to here were in the store that failed, which may have written them part
        // way: their blobs stay for the orphan collection.
        std::uint64_t mayBeStoredThrough = 0;
        std::uint64_t unanswered = 0;
    };
    std::vector<Undone> undone_;
    // Changes applied to index_ since what the backend holds as far as this store knows, with
    // the states before them (guarded by indexMutex_). Each store writes them as one journal
    // record; a merge reconstructs the stored state from them.
    IndexChangeLog pending_;
    // The operations' own changes among them (not what a merge brought in), with the states
    // before them: what a failed store undoes (guarded by indexMutex_).
    IndexChangeLog unstored_;
    // What this store last read from or stored to the backend (commitMutex_ held while
    // loading, else the storing thread only). Not `known` after a failed store: the next one
    // reads everything again.
    struct Stored {
        bool known = false;
        Bytes indexSeal;  // nonce and tag of the full index: tells one store of it from another
        VaultIndex::Lineage lineage;
        std::optional<Bytes> journal;
        JournalPosition journalEnd;
    };
    Stored stored_;
    // Set by a merge: the storing thread settles shared and deleted content before it stores.
    bool settleDue_ = false;
    // Set by save() and at attach over a journal: the next store stores the whole index.
    std::atomic<bool> wholeWanted_{false};
    // Set while detaching: the last store stores the whole index and removes the journal.
    std::atomic<bool> closing_{false};
    // Whether this attach made a fresh index instead of reading one.
    std::atomic<bool> freshIndex_{false};
    // Buffers of the thread that stores (only one at a time), kept between stores.
    std::string indexText_;
    Bytes sealedIndex_;

    // Orphan collections started by attach; a finished one is dropped by the next attach.
    std::mutex collectionsMutex_;
    std::vector<std::unique_ptr<BackgroundTask>> collections_;
};

}  // namespace quillvex
