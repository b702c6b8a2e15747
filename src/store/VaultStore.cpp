// VaultStore: operations in progress, reserved blobs and the queries of the index in memory.
#include "store/VaultStoreParts.h"

namespace quillvex {
using namespace vaultstore;

// ------------------------------------------------------------ operation bookkeeping

std::optional<VaultStore::Operation> VaultStore::tryBegin(bool changing) {
    std::lock_guard lock(stateMutex_);
    // A missing vault is answered first, so even a changing call gets none rather than the
    // not-openable error.
    if (!session_) return std::nullopt;
    if (changing && storedIndexNotOpenable_) throw StorageError(kIndexNotOpenable);
    // Counted under the same lock as the checks, so session_ cannot change in between; both
    // refusals above leave the count untouched.
    ++operationsInProgress_;
    return std::optional<Operation>(std::in_place, *this, session_);
}

VaultStore::Operation VaultStore::begin(bool changing) {
    auto operation = tryBegin(changing);
    // Turns tryBegin's empty result into an exception, for callers that cannot go on without a
    // vault.
    if (!operation) throw StorageError(kNoVault);
    return std::move(*operation);
}

void VaultStore::reserveBlob(const std::string& uuid) {
    std::lock_guard lock(reservedMutex_);
    reservedBlobs_.insert(uuid);
}

void VaultStore::releaseBlob(const std::string& uuid) {
    std::lock_guard lock(reservedMutex_);
    // Erasing by iterator drops one reservation; erasing by value would drop every equal one. A
    // uuid reserved twice and released once stays in the set, so blobsInUse still counts it. An
    // unknown uuid is ignored.
    if (auto it = reservedBlobs_.find(uuid); it != reservedBlobs_.end()) reservedBlobs_.erase(it);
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
    // The returned pointer shares ownership, so the backend outlives a detach for as long as the
    // caller holds it.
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
    // The entry is copied while the lock is held, because the pointer leads into index_, which a
    // later change may alter.
    return entry ? std::optional<FileEntry>(*entry) : std::nullopt;
}

std::vector<VaultChild> VaultStore::listChildren(std::string_view path) const {
    std::shared_lock lock(indexMutex_);
    return index_.listChildren(path);
}

VaultIndex VaultStore::indexSnapshot() const {
    std::shared_lock lock(indexMutex_);
    // The copy is complete before the lock is released, so it shows one consistent state.
    return index_;
}

}  // namespace quillvex
