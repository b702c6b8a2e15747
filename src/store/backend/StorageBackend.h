#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/Bytes.h"
#include "store/backend/BlobReader.h"
#include "store/backend/BlobWriter.h"

namespace quillvex {

/// One item found in a folder of the vault: its name and when its content last changed.
struct StoredItem {
    std::string name;
    std::chrono::system_clock::time_point modified;
};

/// Where the sealed items of one vault live: a local folder or a directory on an FTP server.
///
/// Items are addressed by a relative path with "/" separators: "metadata.json.enc", or
/// "data/" followed by a uuid. Every call blocks until its work is done and reports failure
/// by throwing (StorageError for the backend's own refusals; a transport's errors may pass
/// through unchanged). The vault store calls a backend from several threads at once, never
/// for the same item at the same time, so an implementation must allow concurrent calls on
/// different items.
class StorageBackend {
  public:
    /// The most that an item of the vault root (the index, its journal) may hold: far more
    /// than a vault of a million files needs. A larger one is refused before it is read.
    static constexpr std::uint64_t kMaxIndexBytes = std::uint64_t{256} << 20;

    /// Held while one store reads, merges and replaces the index, so that no other store on
    /// the same vault replaces it in between; released when destroyed.
    class IndexLock {
      public:
        virtual ~IndexLock() = default;
        /// Throws StorageError when another writer has taken the lock over since (a lease its
        /// holder could not renew in time): the holder must then store nothing.
        virtual void confirmHeld() {}
    };

    virtual ~StorageBackend() = default;

    /// Waits for and takes the vault's index lock; none when the backend has no such lock
    /// (the store then relies on checking the stored index just before it replaces it).
    virtual std::unique_ptr<IndexLock> lockIndex() { return nullptr; }

    /// Makes sure the "data" folder exists in the vault root.
    virtual void prepare() = 0;
    /// Whether the item is present. Only a definite "no such item" answers false; a failure
    /// to find out (a time-out, a refused or unexpected answer, no permission) throws.
    virtual bool exists(const std::string& relativePath) = 0;
    /// The whole item; throws when it is absent.
    virtual Bytes read(const std::string& relativePath) = 0;
    /// The whole item, or none when it is definitely absent; any other failure throws, so that
    /// an item that could not be read is never taken for one that is not there.
    virtual std::optional<Bytes> readIfPresent(const std::string& relativePath) {
        if (!exists(relativePath)) return std::nullopt;
        return read(relativePath);
    }
    /// Creates or replaces the item, creating missing parent folders. When it returns, the
    /// bytes are stored durably: the store relies on this before the index refers to them.
    virtual void write(const std::string& relativePath, std::span<const std::uint8_t> bytes) = 0;
    /// Writes an item under a fresh name that no other item has had (a new blob); throws when
    /// the name is taken. When it returns the bytes are stored durably, but the item itself may
    /// only survive a crash once flushFolder of its folder has returned, which the store calls
    /// before storing an index that refers to it. Backends without such a split write.
    virtual void create(const std::string& relativePath, std::span<const std::uint8_t> bytes) {
        write(relativePath, bytes);
    }
    /// As create, but the item is written in pieces, so a large one never sits whole in
    /// memory. The default gathers the pieces and creates the item at finish.
    virtual std::unique_ptr<BlobWriter> createStreaming(const std::string& relativePath);
    /// The item, to be read in pieces; none when it is definitely absent (as readIfPresent).
    /// The default reads it whole.
    virtual std::unique_ptr<BlobReader> openIfPresent(const std::string& relativePath);
    /// Whether append() adds in place, at a cost that does not grow with the item. Only then
    /// does the store keep a journal of index changes; else it stores the whole index each time.
    virtual bool appendsInPlace() const { return false; }
    /// Adds `bytes` at the end of an existing item; when it returns they are stored durably.
    /// A failure or crash part way may leave a torn end, which the item's format must detect.
    /// Callers hold the index lock, so no other store changes the item meanwhile. This default
    /// replaces the item whole with its new content (atomically, never torn), for backends
    /// that cannot append.
    virtual void append(const std::string& relativePath, std::span<const std::uint8_t> bytes) {
        Bytes content = read(relativePath);
        content.insert(content.end(), bytes.begin(), bytes.end());
        write(relativePath, content);
    }
    /// Makes the items created in `folder` (see create) survive a crash.
    virtual void flushFolder(const std::string& folder) { (void)folder; }
    /// Deletes the item if present; an absent item is not an error.
    virtual void remove(const std::string& relativePath) = 0;
    /// Duplicates an item byte for byte, creating missing parent folders of the target.
    virtual void copy(const std::string& sourcePath, const std::string& targetPath) = 0;
    /// The location whose free space the WebDAV server reports as its quota; none makes the
    /// server report its fixed quota.
    virtual std::optional<std::filesystem::path> diskSpaceLocation() const = 0;
    /// The files directly inside `folder` ("" for the vault root, "data"), with modification
    /// times read from the same clock as every other item of this backend, so they compare
    /// with each other (not necessarily with this machine's clock). None when the backend
    /// cannot list; clean-ups that need a listing then leave everything in place.
    virtual std::optional<std::vector<StoredItem>> list(const std::string& folder) {
        (void)folder;
        return std::nullopt;
    }
    /// The names of the files directly inside `folder`, as list() gives them but without
    /// their times, for a backend where a time costs a call per item. None when the backend
    /// cannot list. The default takes them from list().
    virtual std::optional<std::vector<std::string>> listNames(const std::string& folder);
    /// Those of `names` that are still files directly inside `folder`, with their times as
    /// list() reads them. The default lists the folder.
    virtual std::vector<StoredItem> itemsNamed(const std::string& folder,
                                               const std::vector<std::string>& names);
    /// Whether an item of this name, in the vault root or in "data", is a leftover of the
    /// backend's own making (such as the partial file of a transfer that broke off), which
    /// the store's clean-up and the vault check delete once they are stale.
    virtual bool isLeftoverName(std::string_view name) const {
        (void)name;
        return false;
    }
};

}  // namespace quillvex
