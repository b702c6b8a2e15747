#pragma once

// What the pieces of VaultStore (VaultStore*.cpp, one job each) share: the private types of
// an open vault, its operations and their index changes, and the helpers of those operations.
// Only those files include it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "store/CheckedBoxes.h"
#include "store/VaultLayout.h"
#include "store/VaultStore.h"
#include "store/index/IndexMerge.h"
#include "store/index/IsoTimestamp.h"
#include "store/index/Uuid.h"
#include "store/index/VaultIndexCodec.h"

namespace quillvex {
namespace vaultstore {

using vaultlayout::blobName;
using vaultlayout::kDataFolder;
using vaultlayout::kIndexName;
using vaultlayout::kJournalName;

// Past this length the journal goes into the full index at the next store: it bounds what a
// store reads back before it appends and what an unlock replays.
inline constexpr std::size_t kJournalLimit = std::size_t{1} << 20;

inline constexpr const char* kNoVault = "No vault is open";
inline constexpr const char* kIndexNotOpenable =
    "The vault index could not be opened, so changes are refused to keep the stored index intact";
inline constexpr const char* kIndexNotStored = "The vault index could not be stored: ";
inline constexpr const char* kIndexNotRead =
    "The vault index could not be read, so the vault was not opened and nothing was changed: ";
inline constexpr const char* kJournalNotKept =
    "Part of the vault's journal cannot be read, and it could not be kept aside for \""
    "quillvex-cli check --repair\", so the vault was not opened and nothing was changed: ";
inline constexpr const char* kStoredIndexForeign =
    "another device stored a vault index that this vault key cannot open, so it is left as it is";

inline std::string nowText() {
    return formatIsoTimestamp(std::chrono::system_clock::now());
}

using vaultlayout::conflictLabel;

inline std::size_t countBlobs(const std::vector<std::string>& names) {
    return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), Uuid::isCanonical));
}

inline void requireValidPath(std::string_view path) {
    // The index is stored as UTF-8 JSON and read back strictly; a path that is not UTF-8
    // would make the whole stored index unreadable.
    if (!VaultIndexCodec::isValidUtf8(path)) throw StorageError("Invalid path: not UTF-8 text");
}

/// Refuses to move or copy `source` to `target` where a file and a directory would share a
/// path (a reader could not tell which one the path is).
inline void requireNoKindClash(const VaultIndex& index, const char* verb, std::string_view source,
                               std::string_view target) {
    const auto clash = index.kindClash(source, target);
    if (!clash) return;
    throw PathKindClashError("Cannot " + std::string(verb) + " " + std::string(source) + " to " +
                             std::string(target) + ": " + *clash + " is " +
                             (index.isFile(*clash) ? "a file" : "a directory") + " already");
}

/// Refuses to write a file below a file, which entering it would list as a directory too (a
/// reader could not tell which one the path is).
inline void requireNoFileClash(const VaultIndex& index, std::string_view path) {
    const auto clash = index.fileBecomingDirectory(path);
    if (!clash) return;
    throw PathKindClashError("Cannot write " + std::string(path) + ": " + *clash +
                             " is a file already");
}

/// The path that `path` (below `from`, a prefix ending in "/") takes below `to`.
inline std::string rebase(const std::string& path, std::string_view from, std::string_view to) {
    return std::string(to) + path.substr(from.size());
}

/// Puts back in `index` the states that `log` holds from before its changes.
inline void undoChanges(VaultIndex& index, const IndexChangeLog& log) {
    for (const auto& [path, entry] : log.files) {
        if (entry) {
            index.putFile(path, *entry);
        } else {
            index.takeFile(path);
        }
    }
    for (const auto& [path, listed] : log.directories) {
        if (listed) {
            index.addDirectory(path);
        } else {
            index.removeDirectory(path);
        }
    }
}

/// Drops from `log` the paths (of `among`) that `index` holds as they were before: changes
/// that came to nothing.
inline void dropUnchanged(IndexChangeLog& log, const VaultIndex& index,
                          const IndexChangeLog& among) {
    std::vector<std::string> unchanged;
    for (const auto& [path, unused] : among.files) {
        const auto* before = log.files.find(path);
        const FileEntry* now = index.findFile(path);
        if (before != nullptr && before->has_value() == (now != nullptr) &&
            (now == nullptr || **before == *now)) {
            unchanged.emplace_back(path);
        }
    }
    for (const auto& path : unchanged) log.files.take(path);
    unchanged.clear();
    for (const auto& [path, unused] : among.directories) {
        const bool* before = log.directories.find(path);
        if (before != nullptr && *before == index.isListedDirectory(path)) {
            unchanged.emplace_back(path);
        }
    }
    for (const auto& path : unchanged) log.directories.take(path);
}

/// Adds to `log` the paths of `later` (changes made after the ones `log` holds) that it does
/// not name yet: for a path both name, the earlier state is the one from before them all.
inline void addLater(IndexChangeLog& log, IndexChangeLog later) {
    later.prepend(std::move(log));
    log = std::move(later);
}

/// Whether two entries of `index` name one sealed file (an index stored by an earlier version).
inline bool sharesContent(const VaultIndex& index) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(index.files().size());
    for (const auto& [path, entry] : index.files()) {
        if (!seen.insert(entry.uuid).second) return true;
    }
    return false;
}

/// The changes that make `to` of `from`: each path that differs, with its state in `from`.
inline IndexChangeLog changesBetween(const VaultIndex& from, const VaultIndex& to) {
    IndexChangeLog changes;
    for (const auto& [path, entry] : to.files()) {
        const FileEntry* there = from.findFile(path);
        if (there == nullptr || !(*there == entry)) {
            changes.files.insertOrAssign(path,
                                         there ? std::optional<FileEntry>(*there) : std::nullopt);
        }
    }
    for (const auto& [path, entry] : from.files()) {
        if (!to.isFile(path)) changes.files.insertOrAssign(path, entry);
    }
    for (const auto& [path, unused] : to.directories()) {
        if (!from.isListedDirectory(path)) changes.directories.insertOrAssign(path, false);
    }
    for (const auto& [path, unused] : from.directories()) {
        if (!to.isListedDirectory(path)) changes.directories.insertOrAssign(path, true);
    }
    return changes;
}

using Claim = PathClaims::Claim;
using Scope = PathClaims::Scope;
using Mode = PathClaims::Mode;

}  // namespace vaultstore

struct VaultStore::Session {
    Session(SecureBytes sessionKey, std::shared_ptr<StorageBackend> sessionBackend,
            std::shared_ptr<SeenIndexMemory> seenMemory, std::string writerName)
        : key(std::move(sessionKey)),
          backend(std::move(sessionBackend)),
          memory(std::move(seenMemory)),
          writer(std::move(writerName)) {}

    SecureBytes key;
    std::shared_ptr<StorageBackend> backend;
    /// None when nothing is remembered across unlocks.
    std::shared_ptr<SeenIndexMemory> memory;
    /// Recorded in every file written; empty records none.
    std::string writer;

    /// A new entry for content written now.
    FileEntry entry(std::string uuid, std::uint64_t size) const {
        FileEntry made{std::move(uuid), size, vaultstore::nowText(), std::nullopt};
        if (!writer.empty()) made.writer = writer;
        return made;
    }
    /// False from the moment a lock takes the session away (VaultOpenToken).
    std::atomic<bool> open{true};
    /// Single-box files whose tag was checked in this unlock (shared, so that a read that
    /// outlives the session does not keep the key alive).
    std::shared_ptr<CheckedBoxes> checkedBoxes = std::make_shared<CheckedBoxes>();
};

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

/// The index changes of one operation, applied in one step. commit() returns once a stored
/// index holds them; the store of that index deleted the blobs they left unreferenced. When the
/// store fails, the store has undone them in memory (with every other change not stored yet) and
/// commit() throws; the blobs this operation created go too, unless the failed store may have
/// written an index naming them (then the orphan collection decides).
class VaultStore::Changes {
  public:
    Changes(VaultStore& store, const Session& session) : store_(store), session_(session) {}
    Changes(const Changes&) = delete;
    Changes& operator=(const Changes&) = delete;
    ~Changes() {
        if (!committed_ && last_ != 0) {
            try {
                store_.commitThrough(last_, session_);
            } catch (const std::exception&) {
                // Already unwinding from the error that stopped the operation; that one is
                // the caller's answer.
            }
        }
        for (const auto& uuid : reserved_) store_.releaseBlob(uuid);
    }

    const Session& session() const { return session_; }

    /// Marks `uuid`'s blob as about to be entered, before it is written, so that the orphan
    /// collection leaves it alone until this operation has ended.
    void reserve(const std::string& uuid) {
        store_.reserveBlob(uuid);
        reserved_.push_back(uuid);
    }

    /// Makes the operation's change to the index in memory. A change that throws part way is
    /// undone before the exception leaves: a refused operation changes nothing.
    template <class Change>
    void apply(Change&& change) {
        std::unique_lock lock(store_.indexMutex_);
        VaultIndex& index = store_.index_;
        const std::size_t orphansBefore = orphans_.size();
        IndexChangeLog made;
        index.recordChangesIn(&made);
        try {
            change(index);
        } catch (...) {
            index.recordChangesIn(nullptr);
            vaultstore::undoChanges(index, made);
            index.recordChangesIn(&store_.pending_);
            orphans_.resize(orphansBefore);
            throw;
        }
        index.recordChangesIn(&store_.pending_);
        vaultstore::dropUnchanged(made, index, IndexChangeLog(made));
        if (made.empty()) return;  // nothing changed: nothing to store
        vaultstore::addLater(store_.pending_, made);
        vaultstore::addLater(store_.unstored_, std::move(made));
        last_ = ++store_.changeSequence_;
        for (auto& uuid : orphans_) store_.retired_.emplace_back(last_, std::move(uuid));
        orphans_.clear();
    }

    /// `uuid`'s blob is deleted by the store of the index that no longer refers to it.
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
            session_.backend->remove(vaultstore::blobName(uuid));
        } catch (const std::exception&) {
            // Already answering with the error that stopped the entry.
        }
    }

    /// Removes the paths at and below `path` (a file, or a directory and everything below
    /// it); their blobs go once an index without them is stored. False when there is none.
    bool removeTree(VaultIndex& index, std::string_view path) {
        if (auto entry = index.takeFile(path)) {
            orphan(std::move(entry->uuid));
            return true;
        }
        if (path == "/" || !index.isListedDirectory(path)) return false;
        const std::string prefix = std::string(path) + "/";
        for (const auto& file : index.filePathsStartingWith(prefix)) {
            orphan(index.takeFile(file)->uuid);
        }
        index.removeDirectory(path);
        for (const auto& directory : index.directoriesStartingWith(prefix)) {
            index.removeDirectory(directory);
        }
        return true;
    }

    /// Deletes the blobs this operation created (reserve), none of them entered.
    void discardReserved() {
        for (const auto& uuid : reserved_) discard(uuid);
    }

    void commit() {
        committed_ = true;
        if (last_ != 0) {
            bool mayBeStored = false;
            try {
                store_.commitThrough(last_, session_, &mayBeStored);
            } catch (...) {
                // Undone in memory: no index names the blobs this operation created, unless
                // the store that failed wrote one part way.
                if (!mayBeStored) discardReserved();
                throw;
            }
        }
    }

  private:
    VaultStore& store_;
    const Session& session_;
    std::uint64_t last_ = 0;
    bool committed_ = false;
    std::vector<std::string> orphans_;
    std::vector<std::string> reserved_;
};

}  // namespace quillvex
