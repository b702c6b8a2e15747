// VaultStore: the file operations (read, open, write, make directory, remove, move, copy).
#include "crypto/SealedBlob.h"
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
    const auto plaintext = openSealedBlobInPlace(crypto_, operation->key(), *sealed);
    sealed->erase(sealed->begin() + static_cast<std::ptrdiff_t>(plaintext.data() - sealed->data() +
                                                                plaintext.size()),
                  sealed->end());
    sealed->erase(sealed->begin(),
                  sealed->begin() + static_cast<std::ptrdiff_t>(plaintext.data() - sealed->data()));
    return std::move(*sealed);
}

std::optional<FileStream> VaultStore::openFile(std::string_view path, std::size_t chunk,
                                               const std::optional<ByteRange>& range) {
    std::optional<FileStream> stream;
    std::shared_ptr<CheckedBoxes> checked;
    std::string uuid;
    {
        auto operation = tryBegin(false);
        if (!operation) return std::nullopt;  // no vault: the (fresh) index holds no file
        auto hold = claims_.acquire({Claim{std::string(path), Scope::Path, Mode::Shared}});
        const auto entry = fileEntry(path);
        if (!entry) return std::nullopt;
        auto reader = operation->backend().openIfPresent(blobName(entry->uuid));
        if (!reader) return std::nullopt;
        stream.emplace(FileStream(std::move(reader), operation->key(), std::move(hold),
                                  operation->sessionToken(), chunk, range,
                                  operation->session().checkedBoxes->find(entry->uuid)));
        checked = operation->session().checkedBoxes;
        uuid = entry->uuid;
    }
    // The checking pass of a large file takes a while; like a pending write, it must not hold
    // up a lock, which only has to make it fail.
    stream->verify();
    if (const auto learned = stream->learned()) checked->remember(uuid, learned);
    return stream;
}

void VaultStore::writeFile(std::string_view path, std::span<const std::uint8_t> bytes) {
    requireValidPath(path);
    Operation operation = begin(true);
    storeSealed(path, operation, sealChunkedBlob(operation.key(), bytes), bytes.size());
}

std::optional<PendingBlob> VaultStore::beginWrite() {
    auto operation = tryBegin(true);
    if (!operation) return std::nullopt;
    // The pending write does not count as an operation in progress: a slow upload must not
    // hold up a lock, which only has to make the write fail.
    const std::string uuid = Uuid::random(crypto_);
    reserveBlob(uuid);
    std::shared_ptr<void> reservation(static_cast<void*>(this),
                                      [this, uuid](void*) { releaseBlob(uuid); });
    return PendingBlob(ChunkedBlobSealer(ChunkedBlobCipher::create(operation->key())),
                       operation->backend().createStreaming(blobName(uuid)), uuid,
                       operation->sessionToken(), std::move(reservation));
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
    changes.reserve(blob.uuid_);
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

bool VaultStore::makeDirectory(std::string_view path, bool replaceTarget) {
    requireValidPath(path);
    if (path == "/") return false;
    Operation operation = begin(true);
    std::optional<PathClaims::Hold> hold;
    if (replaceTarget) {
        hold.emplace(claims_.acquire({Claim{std::string(path), Scope::Subtree, Mode::Exclusive}}));
    }
    Changes changes(*this, operation.session());
    bool created = false;
    {
        std::shared_lock lock(indexMutex_);
        if (!replaceTarget && index_.isDirectory(path)) return false;
    }
    changes.apply([&](VaultIndex& index) {
        if (replaceTarget) changes.removeTree(index, path);
        created = index.addDirectory(std::string(path));
    });
    if (hold) hold->release();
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
    bool removed = false;
    changes.apply([&](VaultIndex& index) { removed = changes.removeTree(index, path); });
    if (!removed) return false;
    hold.release();
    changes.commit();
    return true;
}

bool VaultStore::move(std::string_view source, std::string_view target, bool replaceTarget) {
    requireValidPath(target);
    Operation operation = begin(true);
    auto hold = claims_.acquire({Claim{std::string(source), Scope::Subtree, Mode::Exclusive},
                                 Claim{std::string(target), Scope::Subtree, Mode::Exclusive}});
    Changes changes(*this, operation.session());
    bool moved = false;
    // One change: whatever it replaces at the target comes back should it fail.
    changes.apply([&](VaultIndex& index) {
        const bool isFile = index.isFile(source);
        if (!isFile && (source == "/" || !index.isListedDirectory(source))) return;
        if (replaceTarget) changes.removeTree(index, target);
        requireNoKindClash(index, "move", source, target);
        moved = true;
        if (isFile) {
            const FileEntry entry = *index.takeFile(source);
            changes.place(index, std::string(target), entry);
            return;
        }
        const std::string from = std::string(source) + "/";
        const std::string to = std::string(target) + "/";
        index.removeDirectory(source);
        index.addDirectory(std::string(target));
        for (const auto& path : index.filePathsStartingWith(from)) {
            const FileEntry entry = *index.takeFile(path);
            changes.place(index, rebase(path, from, to), entry);
        }
        for (const auto& path : index.directoriesStartingWith(from)) {
            index.removeDirectory(path);
            index.addDirectory(rebase(path, from, to));
        }
    });
    if (!moved) return false;
    hold.release();
    changes.commit();
    return true;
}

bool VaultStore::copy(std::string_view source, std::string_view target, bool replaceTarget) {
    requireValidPath(target);
    Operation operation = begin(true);
    auto hold = claims_.acquire({Claim{std::string(source), Scope::Subtree, Mode::Shared},
                                 Claim{std::string(target), Scope::Subtree, Mode::Exclusive}});
    // The files to copy, each with the entry of its copy once its blob is duplicated.
    std::vector<std::pair<std::string, FileEntry>> files;
    bool isFile = false;
    {
        std::shared_lock lock(indexMutex_);
        // Refused before any blob is copied; checked again once the target is cleared.
        if (!replaceTarget) requireNoKindClash(index_, "copy", source, target);
        if (const FileEntry* entry = index_.findFile(source)) {
            isFile = true;
            files.emplace_back(std::string(source), *entry);
        } else if (source != "/" && index_.isListedDirectory(source)) {
            for (const auto& path : index_.filePathsStartingWith(std::string(source) + "/")) {
                files.emplace_back(path, *index_.findFile(path));
            }
        } else {
            return false;
        }
    }
    Changes changes(*this, operation.session());
    // Every blob is duplicated under a new uuid before the index changes in one step, so a
    // copy that fails part way (a full disk) enters nothing.
    for (auto& [path, entry] : files) {
        const std::string uuid = Uuid::random(crypto_);
        changes.reserve(uuid);
        try {
            operation.backend().copy(blobName(entry.uuid), blobName(uuid));
        } catch (...) {
            changes.discardReserved();
            throw;
        }
        entry = operation.session().entry(uuid, entry.size);
    }
    try {
        changes.apply([&](VaultIndex& index) {
            if (replaceTarget) changes.removeTree(index, target);
            requireNoKindClash(index, "copy", source, target);
            if (isFile) {
                changes.place(index, std::string(target), files.front().second);
                return;
            }
            const std::string from = std::string(source) + "/";
            const std::string to = std::string(target) + "/";
            index.addDirectory(std::string(target));
            for (const auto& [path, entry] : files)
                changes.place(index, rebase(path, from, to), entry);
            for (const auto& path : index.directoriesStartingWith(from)) {
                index.addDirectory(rebase(path, from, to));
            }
        });
    } catch (...) {
        changes.discardReserved();
        throw;
    }
    hold.release();
    changes.commit();
    return true;
}

}  // namespace quillvex
