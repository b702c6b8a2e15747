#include "store/VaultStore.h"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

#include "store/IsoTimestamp.h"
#include "store/Uuid.h"
#include "store/VaultIndexCodec.h"

namespace quillvex {
namespace {

constexpr const char* kIndexName = "metadata.json.enc";
constexpr const char* kDataFolder = "data";
constexpr const char* kNoVault = "No vault is open";
constexpr const char* kIndexNotOpenable =
    "The vault index could not be opened, so changes are refused to keep the stored index intact";
constexpr const char* kIndexNotStored = "The vault index could not be stored: ";

std::string blobName(const std::string& uuid) {
    return std::string(kDataFolder) + "/" + uuid;
}

std::string nowText() {
    return formatIsoTimestamp(std::chrono::system_clock::now());
}

void requireValidPath(std::string_view path) {
    // The index is stored as UTF-8 JSON and read back strictly; a path that is not UTF-8
    // would make the whole stored index unreadable.
    if (!VaultIndexCodec::isValidUtf8(path)) throw StorageError("Invalid path: not UTF-8 text");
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
    SecureBytes key;
    std::shared_ptr<StorageBackend> backend;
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
    std::weak_ptr<const void> sessionToken() const { return session_; }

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

    void commit() {
        committed_ = true;
        if (last_ != 0) store_.commitThrough(last_, session_);
        removeOrphans();
    }

  private:
    void removeOrphans() {
        for (; !orphans_.empty(); orphans_.pop_back()) {
            session_.backend->remove(blobName(orphans_.back()));
        }
    }

    VaultStore& store_;
    const Session& session_;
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
        if (attemptedSequence_ >= sequence) throw StorageError(lastStoreError_);
        if (storing_) {
            commitDone_.wait(lock);
            continue;
        }
        // This thread stores the index for every change made so far; the others wait.
        storing_ = true;
        lock.unlock();
        std::uint64_t snapshot = 0;
        std::uint64_t created = 0;
        std::string failure;
        try {
            {
                std::shared_lock indexLock(indexMutex_);
                snapshot = changeSequence_;
                created = blobsCreated_;
                VaultIndexCodec::encode(index_, indexText_);
            }
            // Every blob this index refers to was created before its change was applied:
            // one folder flush now makes all of them findable after a crash.
            if (created != blobsFlushed_) {
                session.backend->flushFolder(kDataFolder);
                blobsFlushed_ = created;
            }
            crypto_.sealInto(
                {reinterpret_cast<const std::uint8_t*>(indexText_.data()), indexText_.size()},
                session.key, sealedIndex_);
            session.backend->write(kIndexName, sealedIndex_);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        lock.lock();
        storing_ = false;
        attemptedSequence_ = std::max(attemptedSequence_, snapshot);
        if (failure.empty()) {
            storedSequence_ = std::max(storedSequence_, snapshot);
        } else {
            lastStoreError_ = kIndexNotStored + failure;
        }
        commitDone_.notify_all();
    }
}

// ------------------------------------------------------------ lifecycle

VaultStore::~VaultStore() {
    detach();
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
        session_ = std::make_shared<Session>(Session{SecureBytes(masterKey.span()), backend});
    }
    backend->prepare();
    loadIndex();
    try {
        collectOrphans();
    } catch (const std::exception&) {
        // Collecting is tidying only: a blob that cannot be listed or deleted now costs some
        // space until the next attach, and must not keep the vault from opening.
    }
}

void VaultStore::detach() {
    std::lock_guard lifecycle(lifecycleMutex_);
    detachLocked();
}

void VaultStore::detachLocked() {
    std::shared_ptr<Session> session;
    {
        std::unique_lock lock(stateMutex_);
        session = std::move(session_);
        storedIndexNotOpenable_ = false;
        idle_.wait(lock, [&] { return operationsInProgress_ == 0; });
    }
    if (session) session->key.wipe();
    {
        std::unique_lock lock(indexMutex_);
        index_ = VaultIndex();
        ++changeSequence_;
    }
    std::lock_guard lock(commitMutex_);
    storedSequence_ = attemptedSequence_ = changeSequence_;
    std::string().swap(indexText_);  // the paths of the vault leave memory with it
    Bytes().swap(sealedIndex_);
}

void VaultStore::load() {
    std::lock_guard lifecycle(lifecycleMutex_);
    loadIndex();
}

void VaultStore::loadIndex() {
    auto operation = tryBegin(false);
    if (!operation) return;
    if (!operation->backend().exists(kIndexName)) {
        std::uint64_t sequence;
        {
            std::unique_lock lock(indexMutex_);
            index_ = VaultIndex();
            sequence = ++changeSequence_;
        }
        setStoredIndexNotOpenable(false);
        commitThrough(sequence, operation->session());
        return;
    }
    VaultIndex loaded;
    bool openable = true;
    try {
        const Bytes sealed = operation->backend().read(kIndexName);
        const Bytes plain = crypto_.open(sealed, operation->key());
        loaded =
            VaultIndexCodec::decode({reinterpret_cast<const char*>(plain.data()), plain.size()});
    } catch (const std::exception&) {
        // Unreadable, wrong key, damaged or of the wrong shape: work on an empty index and
        // refuse changes, so the stored index survives for the right key or a repair.
        loaded = VaultIndex();
        openable = false;
    }
    {
        std::unique_lock lock(indexMutex_);
        index_ = std::move(loaded);
        ++changeSequence_;
    }
    {
        // What is in memory now is what is stored (or must never be stored).
        std::lock_guard lock(commitMutex_);
        storedSequence_ = attemptedSequence_ = changeSequence_;
    }
    setStoredIndexNotOpenable(!openable);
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
    auto opened = readOpenedFile(path);
    if (!opened) return std::nullopt;
    opened->buffer.erase(opened->buffer.begin(),
                         opened->buffer.begin() + static_cast<std::ptrdiff_t>(opened->offset));
    return std::move(opened->buffer);
}

std::optional<OpenedFile> VaultStore::readOpenedFile(std::string_view path) {
    auto operation = tryBegin(false);
    if (!operation) return std::nullopt;  // no vault: the (fresh) index holds no file
    auto hold = claims_.acquire({Claim{std::string(path), Scope::Path, Mode::Shared}});
    const auto entry = fileEntry(path);
    if (!entry) return std::nullopt;
    const std::string blob = blobName(entry->uuid);
    if (!operation->backend().exists(blob)) return std::nullopt;
    OpenedFile opened{operation->backend().read(blob), CryptoEngine::kSealOverhead};
    crypto_.openInPlace(opened.buffer, operation->key());
    return opened;
}

void VaultStore::writeFile(std::string_view path, std::span<const std::uint8_t> bytes) {
    requireValidPath(path);
    Operation operation = begin(true);
    storeSealed(path, operation, crypto_.seal(bytes, operation.key()), bytes.size());
}

std::optional<PendingBlob> VaultStore::beginWrite(std::uint64_t expectedLength) {
    auto operation = tryBegin(true);
    if (!operation) return std::nullopt;
    // The pending write does not count as an operation in progress: a slow upload must not
    // hold up a lock, which only has to make the write fail.
    return PendingBlob(BlobSealer(operation->key(), static_cast<std::size_t>(expectedLength)),
                       operation->sessionToken());
}

void VaultStore::finishWrite(std::string_view path, PendingBlob&& content) {
    requireValidPath(path);
    Operation operation = begin(true);
    if (content.vault_.lock().get() != &operation.session()) {
        throw StorageError("The vault was locked while the file was being written");
    }
    const auto length = content.size();
    storeSealed(path, operation, content.sealer_.finish(), length);
}

void VaultStore::storeSealed(std::string_view path, const Operation& operation, Bytes sealed,
                             std::uint64_t plaintextLength) {
    auto hold = claims_.acquire({Claim{std::string(path), Scope::Path, Mode::Exclusive}});
    const auto existing = fileEntry(path);
    const std::string uuid = existing ? existing->uuid : Uuid::random(crypto_);
    Changes changes(*this, operation.session());
    changes.reserve(uuid);
    if (existing) {
        operation.backend().write(blobName(uuid), sealed);
    } else {
        operation.backend().create(blobName(uuid), sealed);
    }
    Bytes().swap(sealed);

    changes.apply([&](VaultIndex& index) {
        changes.place(index, std::string(path), FileEntry{uuid, plaintextLength, nowText()});
        if (!existing) ++blobsCreated_;
    });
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
    if (!operation || storedIndexNotOpenable()) return 0;
    StorageBackend& backend = operation->backend();
    const auto rootItems = backend.list("");
    if (!rootItems) return 0;
    const auto index = std::find_if(rootItems->begin(), rootItems->end(),
                                    [](const StoredItem& item) { return item.name == kIndexName; });
    if (index == rootItems->end()) return 0;
    const auto blobs = backend.list(kDataFolder);
    if (!blobs) return 0;

    // Taken after the listing: a listed blob is then either entered already, still reserved
    // by its operation, or nobody's.
    std::unordered_set<std::string> inUse;
    std::uint64_t sequence = 0;
    {
        std::shared_lock lock(indexMutex_);
        sequence = changeSequence_;
        for (const auto& [path, entry] : index_.files()) inUse.insert(entry.uuid);
    }
    {
        std::lock_guard lock(reservedMutex_);
        inUse.insert(reservedBlobs_.begin(), reservedBlobs_.end());
    }
    {
        // A change not stored yet may have dropped an entry that the stored index still
        // refers to; its blob stays until that index is replaced.
        std::lock_guard lock(commitMutex_);
        if (storedSequence_ < sequence) return 0;
    }

    std::size_t removed = 0;
    const auto removeOlder = [&](const std::vector<StoredItem>& items, const std::string& folder,
                                 const auto& isUnused) {
        for (const StoredItem& item : items) {
            if (item.modified >= index->modified || !isUnused(item.name)) continue;
            backend.remove(folder + item.name);
            ++removed;
        }
    };
    removeOlder(*rootItems, "",
                [&](const std::string& name) { return backend.isLeftoverName(name); });
    removeOlder(*blobs, std::string(kDataFolder) + "/", [&](const std::string& name) {
        return backend.isLeftoverName(name) || (Uuid::isCanonical(name) && !inUse.contains(name));
    });
    return removed;
}

}  // namespace quillvex
