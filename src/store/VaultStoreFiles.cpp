// VaultStore: the file operations (read, open, write, make directory, remove, move, copy).
#include "store/VaultStoreParts.h"

namespace quillvex {
using namespace vaultstore;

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
            changes.place(index, std::string(path), changes.session().entry(uuid, plaintextLength));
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
            changes.place(index, to, operation.session().entry(uuid, original.size));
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

}  // namespace quillvex
