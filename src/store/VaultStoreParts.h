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
inline constexpr const char* kStoredIndexForeign =
    "another device stored a vault index that this vault key cannot open, so it is left as it is";

inline std::string nowText() {
    return formatIsoTimestamp(std::chrono::system_clock::now());
}

/// A time for conflict copy names: "2024-05-01 12-30-00" (no ":", which some systems refuse).
inline std::string conflictLabel() {
    std::string text = nowText().substr(0, 19);
    for (char& c : text) {
        if (c == 'T') c = ' ';
        if (c == ':') c = '-';
    }
    return text;
}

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

/// The index changes of one operation. commit() returns once a stored index holds them and
/// then deletes the blobs they left unreferenced. When the operation fails part-way, the
class VaultStore::Changes {
  public:
    Changes(VaultStore& store, const Session& session) : store_(store), session_(session) {}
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

    const Session& session() const { return session_; }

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
            session_.backend->remove(vaultstore::blobName(uuid));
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
        // Another entry may name one of these blobs: entered again by a merge with another
        // device's index (their move of a file this operation replaced, say), or shared in an
        // index stored by an earlier version.
        std::unordered_set<std::string> inUse;
        {
            const std::unordered_set<std::string> candidates(orphans_.begin(), orphans_.end());
            std::shared_lock lock(store_.indexMutex_);
            for (const auto& [path, entry] : store_.index_.files()) {
                if (candidates.contains(entry.uuid)) inUse.insert(entry.uuid);
            }
        }
        for (; !orphans_.empty(); orphans_.pop_back()) {
            if (inUse.contains(orphans_.back())) continue;
            try {
                session_.backend->remove(vaultstore::blobName(orphans_.back()));
            } catch (const std::exception&) {
                // The change is stored and done; the blob is an orphan for the collection.
            }
        }
    }

    VaultStore& store_;
    const Session& session_;
    std::uint64_t last_ = 0;
    bool committed_ = false;
    std::vector<std::string> orphans_;
    std::vector<std::string> reserved_;
};

}  // namespace quillvex
