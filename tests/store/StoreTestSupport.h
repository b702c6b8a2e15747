#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "crypto/CryptoEngine.h"
#include "crypto/SealedBlob.h"
#include "store/VaultLayout.h"
#include "store/VaultStore.h"
#include "store/backend/LocalStorageBackend.h"
#include "store/index/VaultIndexCodec.h"
#include "support/TempDir.h"

namespace quillvex::test {

/// What a scenario that crashes where it should exits with (ChildScenario.h).
inline constexpr int kCrashed = 42;

/// Ends the process on the spot, as a power cut or a kill would: no destructor, no clean-up.
[[noreturn]] inline void crash() {
    std::_Exit(kCrashed);
}

inline Bytes bytesOf(std::string_view text) {
    return toBytes(text);
}

/// A range asked for, and the run of the file it names.
struct RangeCase {
    ByteRange range;
    std::uint64_t offset;
    std::uint64_t length;
};

/// `length` bytes of a pattern that repeats only every 256 bytes.
inline Bytes patterned(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 17);
    return bytes;
}

/// A local backend whose calls can be intercepted: hooks run before the real operation and
/// may throw (a failing disk or network) or end the process (a crash). The write hooks see
/// every way of storing bytes (replacing, creating, appending); the journal says which ran.
class HookedBackend : public LocalStorageBackend {
  public:
    using LocalStorageBackend::LocalStorageBackend;

    std::function<void(const std::string&, std::span<const std::uint8_t>)> beforeWrite;
    std::function<void(const std::string&)> afterWrite;
    std::function<void(const std::string&)> beforeRemove;
    std::function<void(const std::string&)> beforeFlush;
    std::function<void()> beforeLock;
    std::function<void(const std::string&)> beforeList;
    std::function<void(const std::string&)> afterRead;

    std::optional<std::vector<StoredItem>> list(const std::string& folder) override {
        if (beforeList) beforeList(folder);
        return LocalStorageBackend::list(folder);
    }
    std::optional<std::vector<std::string>> listNames(const std::string& folder) override {
        if (beforeList) beforeList(folder);
        return LocalStorageBackend::listNames(folder);
    }
    std::optional<Bytes> readIfPresent(const std::string& path) override {
        auto bytes = LocalStorageBackend::readIfPresent(path);
        if (afterRead) afterRead(path);
        return bytes;
    }

    std::unique_ptr<IndexLock> lockIndex() override {
        if (beforeLock) beforeLock();
        return LocalStorageBackend::lockIndex();
    }

    void write(const std::string& path, std::span<const std::uint8_t> bytes) override {
        if (beforeWrite) beforeWrite(path, bytes);
        LocalStorageBackend::write(path, bytes);
        record("write " + path);
        if (afterWrite) afterWrite(path);
    }
    void create(const std::string& path, std::span<const std::uint8_t> bytes) override {
        if (beforeWrite) beforeWrite(path, bytes);
        LocalStorageBackend::create(path, bytes);
        record("create " + path);
        if (afterWrite) afterWrite(path);
    }
    void append(const std::string& path, std::span<const std::uint8_t> bytes) override {
        if (beforeWrite) beforeWrite(path, bytes);
        LocalStorageBackend::append(path, bytes);
        record("append " + path);
        if (afterWrite) afterWrite(path);
    }
    void flushFolder(const std::string& folder) override {
        if (beforeFlush) beforeFlush(folder);
        LocalStorageBackend::flushFolder(folder);
        record("flush " + folder);
    }

    /// The writes, creations and folder flushes done so far, in order; then forgets them.
    std::vector<std::string> takeJournal() {
        std::lock_guard lock(journalMutex_);
        return std::exchange(journal_, {});
    }
    void remove(const std::string& path) override {
        if (beforeRemove) beforeRemove(path);
        LocalStorageBackend::remove(path);
    }

  private:
    void record(std::string call) {
        std::lock_guard lock(journalMutex_);
        journal_.push_back(std::move(call));
    }

    std::mutex journalMutex_;
    std::vector<std::string> journal_;
};

/// A vault folder, its key and a store attached to it.
class VaultFixture {
  public:
    VaultFixture() { attach(); }
    // A lock stores the index: the hooks of a test may refer to its own variables, gone by now.
    ~VaultFixture() {
        backend->beforeWrite = nullptr;
        backend->afterWrite = nullptr;
        backend->beforeRemove = nullptr;
        backend->beforeFlush = nullptr;
        backend->beforeLock = nullptr;
        backend->beforeList = nullptr;
        backend->afterRead = nullptr;
        store.detach();
    }

    void attach() { store.attach(key, backend); }
    /// A second store on the same folder, as after a restart of the application.
    std::unique_ptr<VaultStore> reopen() const {
        auto other = std::make_unique<VaultStore>();
        other->attach(key, std::make_shared<LocalStorageBackend>(dir.path()));
        return other;
    }

    std::filesystem::path root() const { return dir.path(); }
    std::filesystem::path indexFile() const { return dir.path() / "metadata.json.enc"; }

    Bytes rawFile(const std::filesystem::path& path) const {
        return LocalStorageBackend(dir.path())
            .read(std::filesystem::relative(path, dir.path()).generic_string());
    }
    /// The full index file alone, decoded with the vault key, as a reader that knows no journal
    /// reads it.
    VaultIndex fullIndex() const {
        return VaultIndexCodec::decode(toString(crypto.open(rawFile(indexFile()), key)));
    }
    /// The index as stored now: the full index with the journal's records replayed.
    VaultIndex storedIndex() const {
        VaultIndex index = fullIndex();
        if (std::filesystem::exists(journalFile())) {
            vaultlayout::replayJournal(crypto, key, rawFile(journalFile()), index);
        }
        return index;
    }
    std::string storedIndexText() const { return VaultIndexCodec::encode(storedIndex()); }
    std::filesystem::path journalFile() const { return dir.path() / vaultlayout::kJournalName; }

    std::set<std::string> blobNames() const { return namesIn(dir.path() / "data"); }
    std::set<std::string> rootItems() const { return namesIn(dir.path()); }
    Bytes blob(const std::string& uuid) const { return rawFile(dir.path() / "data" / uuid); }
    /// The plaintext of the sealed file `uuid`, of either format.
    Bytes opened(const std::string& uuid) const {
        Bytes sealed = blob(uuid);
        const auto plaintext = openSealedBlobInPlace(crypto, key, sealed);
        return Bytes(plaintext.begin(), plaintext.end());
    }
    /// Writes `content` at `path` as earlier versions sealed it: one box, in place of the
    /// chunked blob this version wrote.
    void writeSingleBox(const std::string& path, std::span<const std::uint8_t> content) {
        store.writeFile(path, content);
        LocalStorageBackend(dir.path())
            .write("data/" + store.fileEntry(path)->uuid, crypto.seal(content, key));
    }

    /// Every entry has its blob and every blob belongs to exactly one entry.
    std::set<std::string> referencedBlobs(const VaultIndex& index) const {
        std::set<std::string> uuids;
        for (const auto& [path, entry] : index.files()) uuids.insert(entry.uuid);
        return uuids;
    }

    static std::set<std::string> namesIn(const std::filesystem::path& folder) {
        std::set<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            names.insert(item.path().filename().string());
        }
        return names;
    }

    CryptoEngine crypto;
    TempDir dir;
    SecureBytes key = crypto.randomKey();
    std::shared_ptr<HookedBackend> backend = std::make_shared<HookedBackend>(dir.path());
    VaultStore store;
};

inline std::vector<std::string> filePaths(const VaultIndex& index) {
    std::vector<std::string> paths;
    for (const auto& [path, entry] : index.files()) paths.emplace_back(path);
    return paths;
}

inline std::vector<std::string> directoryPaths(const VaultIndex& index) {
    std::vector<std::string> paths;
    for (const auto& [path, unused] : index.directories()) paths.emplace_back(path);
    return paths;
}

}  // namespace quillvex::test
