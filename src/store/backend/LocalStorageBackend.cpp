/*
 * Keeps the items of one vault as ordinary files, finding each by joining its relative path to the
 * vault folder. Changes go through the shared FileOperations, directly or by way of AtomicFile,
 * NewFile and their helper functions, while reads and listings ask the file system themselves.
 * Items under the data folder are read through a stream whose length is measured at opening;
 * anything else is read through a size-limited path. Write failures are rethrown with the item's
 * relative path, and a full disk gets its own exception type. On POSIX systems the folder must
 * exist before lockIndex(), which prepare() sees to.
 */
#include "store/backend/LocalStorageBackend.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include "crypto/CryptoEngine.h"
#include "crypto/HugePages.h"
#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "store/backend/StorageError.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;

// Also picks the read route: readIfPresent treats paths under this folder as blobs and puts the
// size limit on all others.
constexpr const char* kDataFolder = "data";
constexpr const char* kIndexName = "metadata.json.enc";
constexpr const char* kJournalName = "metadata.journal.enc";
// 1 MiB (1,048,576 bytes), so the memory that copy uses does not grow with the item.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

// Goes by the exception's type: only a std::system_error, std::filesystem::filesystem_error
// included, carries a code to examine. Another exception counts as "not out of space", whatever
// its text says.
bool isOutOfSpace(const std::exception& cause) {
    const auto* system = dynamic_cast<const std::system_error*>(&cause);
    if (system == nullptr) return false;
#ifdef EDQUOT
    // A full quota is a full disk to this user; Windows has no such code.
    if (system->code().value() == EDQUOT) return true;
#endif
    // Comparing with the portable condition lets the error category translate the platform's own
    // code, such as ERROR_DISK_FULL on Windows.
    return system->code() == std::errc::no_space_on_device;
}

// Called from catch blocks to replace the caught exception with one that names the item, such as
// "Cannot write data/x: " followed by the cause. The original type is lost here, so whatever a
// caller must tell apart has to be decided before the throw.
[[noreturn]] void fail(const std::string& what, const std::string& relativePath,
                       const std::exception& cause) {
    const std::string text = what + " " + relativePath + ": " + cause.what();
    if (isOutOfSpace(cause)) throw StorageFullError(text);
    throw StorageError(text);
}

// A crashed store of the index or the journal leaves its temporary file behind; nothing else
// may ever use these names, so deleting them keeps the vault folder's items its own.
void removeLeftoverTemporaries(FileOperations& files, const fs::path& folder,
                               std::string_view onlyFor) {
    // The error_code overloads make this best effort: a folder that cannot be listed ends the loop
    // quietly, and prepare() still succeeds.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!AtomicFile::isTemporaryName(name)) continue;
        // rfind with position 0 is a "starts with" test. For metadata.json.enc the prefix is
        // ".metadata.json.enc.tmp-", so a temporary of the journal, or of some other item, is left
        // alone by this call.
        if (name.rfind("." + std::string(onlyFor) + ".tmp-", 0) != 0) continue;
        std::error_code ignored;  // a leftover that cannot go now is retried at the next prepare
        files.remove(it->path(), ignored);
    }
}

}  // namespace

// Touches nothing on disk: the folder may still be missing until prepare() has run.
LocalStorageBackend::LocalStorageBackend(fs::path vaultFolder, FileOperations& files)
    : vaultFolder_(std::move(vaultFolder)), files_(files) {}

// The argument must really be relative, because operator/ discards the left side when the right
// side is an absolute path.
fs::path LocalStorageBackend::resolve(const std::string& relativePath) const {
    return vaultFolder_ / fs::path(relativePath);
}

void LocalStorageBackend::prepare() {
    try {
        // Comes before the two sweeps because it also creates the vault folder, as an ancestor,
        // which they then list.
        files_.createFolders(vaultFolder_ / kDataFolder);
    } catch (const std::exception& e) {
        fail("Cannot create", kDataFolder, e);
    }
    removeLeftoverTemporaries(files_, vaultFolder_, kIndexName);
    removeLeftoverTemporaries(files_, vaultFolder_, kJournalName);
    // Not the data folder's: listing 100,000 blobs would hold up every unlock, and a fresh
    // temporary there may be another writer's upload under way. The orphan collection, beside
    // the serving vault, takes them once they are a day older than the stored index.
}

#ifndef _WIN32
namespace {

// Owns the descriptor, and with it the lock: flock belongs to the open file, so closing its only
// descriptor releases it. A copy would close the same number twice, hence no copying.
// confirmHeld() keeps its empty default, as nobody can take a flock over while the descriptor is
// open.
class FolderLock : public StorageBackend::IndexLock {
  public:
    explicit FolderLock(int fd) : fd_(fd) {}
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() override { ::close(fd_); }

  private:
    int fd_;
};

}  // namespace

std::unique_ptr<StorageBackend::IndexLock> LocalStorageBackend::lockIndex() {
    // Reading rights are enough for flock. O_DIRECTORY makes the open fail on anything but a
    // folder, and O_CLOEXEC keeps the descriptor out of programs started by exec, where a
    // surviving duplicate would hold the lock after this one is closed.
    const int fd = ::open(vaultFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw StorageError("Cannot lock the vault folder: " + std::string(std::strerror(errno)));
    }
    // Without LOCK_NB this waits as long as the holder takes, and a signal only restarts the wait.
    // Each call opens the folder anew, so two threads of one process exclude each other too, and a
    // thread that already holds the lock would wait for itself forever.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // Saved first, since close() may overwrite errno.
        const int cause = errno;
        ::close(fd);
        throw StorageError("Cannot lock the vault folder: " + std::string(std::strerror(cause)));
    }
    return std::make_unique<FolderLock>(fd);
}
#else
namespace {

/// Windows cannot lock a folder, and a lock file would sit among the vault's files: writers on
/// this machine take turns on a named mutex instead, named after the vault folder's full path
/// (case-folded, as Windows compares paths). A writer that dies leaves the mutex abandoned,
/// which the next one takes over. The thread that took it releases it, as the index lock is
/// always held within one call.
class NamedMutexLock : public StorageBackend::IndexLock {
  public:
    explicit NamedMutexLock(HANDLE mutex) : mutex_(mutex) {}
    NamedMutexLock(const NamedMutexLock&) = delete;
    NamedMutexLock& operator=(const NamedMutexLock&) = delete;
    ~NamedMutexLock() override {
        // Closing the handle does not give up ownership, so the release must come first or other
        // waiters would stay blocked.
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }

  private:
    HANDLE mutex_;
};

// Gives every spelling of the same path one name. "D:\Box\..\Vault\" is normalised to "D:\Vault\",
// loses its trailing separator and is lower-cased to "d:\vault". Stripping stops at three
// characters, so a drive root such as "C:\" keeps its backslash, without which it would mean
// something else.
std::wstring indexMutexName(const fs::path& vaultFolder) {
    std::wstring path = fs::absolute(vaultFolder).lexically_normal().wstring();
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(path.data());
    // A digest has a fixed length and no backslashes, which a mutex name may not contain after its
    // "Local\" prefix; a path could break both that rule and the length limit. The 32 bytes become
    // 64 hex digits.
    const Bytes digest = CryptoEngine::sha256({bytes, path.size() * sizeof(wchar_t)});
    std::wstring name = L"Local\\Quillvex-vault-index-";
    constexpr wchar_t kDigits[] = L"0123456789abcdef";
    for (const std::uint8_t b : digest) {
        // High half first: the byte 0xA7 adds "a7".
        name += kDigits[b >> 4];
        name += kDigits[b & 15];
    }
    return name;
}

std::string windowsError(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

}  // namespace

std::unique_ptr<StorageBackend::IndexLock> LocalStorageBackend::lockIndex() {
    // FALSE asks for no ownership at creation. The name may already exist, in which case this
    // merely opens it, so the wait below is the one place where ownership is gained.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, indexMutexName(vaultFolder_).c_str());
    if (mutex == nullptr) {
        throw StorageError("Cannot lock the vault folder: " + windowsError(GetLastError()));
    }
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        // Taken before CloseHandle, which may replace the thread's last error.
        const DWORD cause = GetLastError();
        CloseHandle(mutex);
        throw StorageError("Cannot lock the vault folder: " + windowsError(cause));
    }
    return std::make_unique<NamedMutexLock>(mutex);
}
#endif

bool LocalStorageBackend::exists(const std::string& relativePath) {
    std::error_code error;
    // This overload answers false with no error for a missing item and sets the error when the
    // answer could not be found out, so the two cases stay apart.
    const bool present = fs::exists(resolve(relativePath), error);
    if (error) throw StorageError("Cannot check " + relativePath + ": " + error.message());
    return present;
}

Bytes LocalStorageBackend::read(const std::string& relativePath) {
    // Shares the type checks and the size limit of readIfPresent; only absence is treated
    // differently.
    auto bytes = readIfPresent(relativePath);
    if (!bytes) throw StorageError("File not found: " + relativePath);
    return std::move(*bytes);
}

namespace {

/// The item opened for reading at its start with its length; none when it is definitely
/// absent.
struct OpenedItem {
    std::ifstream in;
    // Measured once at opening. A file that grows later keeps this length for its reader.
    std::uint64_t length = 0;
};

std::optional<OpenedItem> openItem(const fs::path& path, const std::string& relativePath) {
    // A FIFO would block the open below, a device would never end: only regular files.
    std::error_code statusError;
    const auto type = fs::status(path, statusError).type();
    // "Not found" passes on to the open below, whose failure settles whether the item is absent. A
    // failed status passes too, so that an open that fails as well can report the reason.
    if (type != fs::file_type::regular && type != fs::file_type::not_found && !statusError) {
        throw StorageError("Cannot read " + relativePath + ": it is not a regular file");
    }
    OpenedItem item{std::ifstream(path, std::ios::binary), 0};
    if (!item.in) {
        // Kept before the second status call, which may change errno.
        const int cause = errno;
        std::error_code error;
        const auto status = fs::status(path, error);
        // Only a confirmed absence gives none. A file that exists but cannot be opened, for lack
        // of permission for instance, throws instead.
        if (status.type() == fs::file_type::not_found) return std::nullopt;
        throw StorageError("Cannot read " + relativePath + ": " +
                           std::strerror(error ? error.value() : cause));
    }
    item.in.seekg(0, std::ios::end);
    const std::streamoff end = item.in.tellg();
    // tellg answers -1 on failure, which the unsigned cast below would turn into an enormous
    // length.
    if (end < 0) throw StorageError("Cannot read " + relativePath + ": not a regular file");
    item.in.seekg(0, std::ios::beg);
    item.length = static_cast<std::uint64_t>(end);
    return item;
}

// All or nothing: read() puts the stream in a failed state when fewer bytes arrive than asked for,
// and the partly filled buffer is given up with the exception. An empty span on a good stream
// succeeds.
void readExactly(std::ifstream& in, std::span<std::uint8_t> out, const std::string& relativePath) {
    if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()))) {
        throw StorageError("Cannot read " + relativePath + ": the file ended early");
    }
}

// Keeps the file open for as long as it lives. All reads move the one stream position, so calls on
// the same reader must not overlap.
class LocalBlobReader : public BlobReader {
  public:
    LocalBlobReader(OpenedItem item, std::string relativePath)
        : item_(std::move(item)), relativePath_(std::move(relativePath)) {}

    std::uint64_t size() const override { return item_.length; }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        // A short read leaves the end and failure flags set, and seekg does nothing on a failed
        // stream. With a 10-byte item, asking for 4 bytes at offset 8 throws, yet 4 bytes at
        // offset 0 can still be read afterwards.
        item_.in.clear();
        item_.in.seekg(static_cast<std::streamoff>(offset));
        readExactly(item_.in, out, relativePath_);
    }

  private:
    OpenedItem item_;
    std::string relativePath_;
};

}  // namespace

std::optional<Bytes> LocalStorageBackend::readIfPresent(const std::string& relativePath) {
    // "metadata.json.enc" lacks the "data/" prefix and takes the limited route; "data/" plus a
    // uuid goes on to openItem, where no limit applies.
    if (!relativePath.starts_with(std::string(kDataFolder) + "/")) {
        // The index and its journal, read whole at every unlock and merge.
        try {
            const auto text = BoundedFile::read(resolve(relativePath), kMaxIndexBytes);
            if (!text) return std::nullopt;
            return Bytes(text->begin(), text->end());
        } catch (const UnfitFileError&) {
            throw StorageError("Cannot read " + relativePath +
                               ": it is not a regular file of at most " +
                               std::to_string(kMaxIndexBytes) + " bytes");
        } catch (const std::system_error& error) {
            throw StorageError("Cannot read " + relativePath + ": " + error.code().message());
        }
    }
    auto item = openItem(resolve(relativePath), relativePath);
    if (!item) return std::nullopt;
    const auto length = static_cast<std::size_t>(item->length);
    Bytes bytes;
    // The order matters. reserve() obtains the memory without touching it, the advice is given,
    // and only then does resize() write to the pages, which is when the system chooses their size.
    // The resize stays within the capacity, so the advised address remains the buffer's.
    bytes.reserve(length);
    adviseHugePages(bytes.data(), length);  // a whole file's blob: see HugePages.h
    bytes.resize(length);
    // A file that shrank since it was opened throws here, so the zeros from resize() are never
    // passed off as content.
    readExactly(item->in, bytes, relativePath);
    return bytes;
}

// The reader owns its stream and holds no reference to this backend, so it may outlive it.
std::unique_ptr<BlobReader> LocalStorageBackend::openIfPresent(const std::string& relativePath) {
    auto item = openItem(resolve(relativePath), relativePath);
    if (!item) return nullptr;
    return std::make_unique<LocalBlobReader>(std::move(*item), relativePath);
}

namespace {

/// Writes a created item in place (see create); errors name the item as writeItem's do.
class LocalBlobWriter : public BlobWriter {
  public:
    LocalBlobWriter(const fs::path& path, std::string relativePath, FileOperations& files)
        : relativePath_(std::move(relativePath)) {
        // Opening happens inside the guard, not in the initialiser list, so that its errors name
        // the item too. relativePath_ is already set by then, which the guard depends on.
        guard([&] {
            files.createFolders(path.parent_path());
            file_.emplace(path, AtomicFileMode::kDefault, files);
        });
    }

    void append(std::span<const std::uint8_t> bytes) override {
        guard([&] { file_->write(bytes); });
    }
    void overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        guard([&] { file_->writeAt(offset, bytes); });
    }
    void finish() override {
        // As with create, the caller must still flush the item's folder before an index may refer
        // to the item.
        guard([&] { file_->commit(); });
    }

  private:
    template <class Step>
    void guard(const Step& step) {
        try {
            step();
        } catch (const std::exception& e) {
            fail("Cannot write", relativePath_, e);
        }
    }

    std::string relativePath_;
    // Optional only so that the constructor can fill it inside guard(). A failed opening throws
    // out of the constructor, so the other methods always find it set.
    std::optional<NewFile> file_;
};

}  // namespace

std::unique_ptr<BlobWriter> LocalStorageBackend::createStreaming(const std::string& relativePath) {
    return std::make_unique<LocalBlobWriter>(resolve(relativePath), relativePath, files_);
}

// Common frame of write and create: parent folders come first, as the writer needs a folder to put
// its file in, and failures in either step get the same wording.
template <class Writer>
void LocalStorageBackend::writeItem(const std::string& relativePath, const Writer& writer) {
    try {
        const fs::path path = resolve(relativePath);
        files_.createFolders(path.parent_path());
        writer(path);
    } catch (const std::exception& e) {
        fail("Cannot write", relativePath, e);
    }
}

void LocalStorageBackend::write(const std::string& relativePath,
                                std::span<const std::uint8_t> bytes) {
    writeItem(relativePath, [&](const fs::path& path) {
        // Replaces an existing item in one step, so a reader of the index meets the old content or
        // the new one.
        writeFileAtomically(path, bytes, AtomicFileMode::kDefault, files_);
    });
}

void LocalStorageBackend::create(const std::string& relativePath,
                                 std::span<const std::uint8_t> bytes) {
    writeItem(relativePath, [&](const fs::path& path) {
        // Differs from write in the helper alone: the name must be free, and the folder is left
        // for flushFolder to flush.
        writeNewFile(path, bytes, AtomicFileMode::kDefault, files_);
    });
}

void LocalStorageBackend::append(const std::string& relativePath,
                                 std::span<const std::uint8_t> bytes) {
    try {
        // Does not use writeItem: the item must already exist, so there are no parent folders to
        // create.
        appendToFile(resolve(relativePath), bytes, files_);
    } catch (const std::exception& e) {
        fail("Cannot append to", relativePath, e);
    }
}

// A failure must reach the caller, since items created in this folder may not survive a crash
// until this has succeeded.
void LocalStorageBackend::flushFolder(const std::string& folder) {
    try {
        files_.syncFolder(resolve(folder));
    } catch (const std::exception& e) {
        fail("Cannot flush", folder, e);
    }
}

void LocalStorageBackend::remove(const std::string& relativePath) {
    std::error_code error;
    files_.remove(resolve(relativePath), error);
    // An item that is already gone counts as deleted, so a removal can be repeated.
    if (error && error != std::errc::no_such_file_or_directory) {
        throw StorageError("Cannot delete " + relativePath + ": " + error.message());
    }
}

void LocalStorageBackend::copy(const std::string& sourcePath, const std::string& targetPath) {
    const fs::path source = resolve(sourcePath);
    // Opened before anything is done at the target, so a missing source creates no folders there.
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        if (!fs::exists(source)) throw StorageError("Source file not found: " + sourcePath);
        throw StorageError("Cannot read " + sourcePath + ": " + std::strerror(errno));
    }
    try {
        const fs::path target = resolve(targetPath);
        files_.createFolders(target.parent_path());
        // The target keeps its old content until commit(). An exception before that abandons the
        // temporary file instead.
        AtomicFile out(target, AtomicFileMode::kDefault, files_);
        Bytes chunk(kCopyChunk);
        while (in) {
            in.read(reinterpret_cast<char*>(chunk.data()),
                    static_cast<std::streamsize>(chunk.size()));
            // Written before the loop tests the stream again, because the last read usually comes
            // up short and fails while still delivering bytes. A 2.5 MiB source gives 1 MiB, 1 MiB
            // and then 0.5 MiB by gcount(). A source of exactly 1 MiB ends with an extra read of
            // zero bytes.
            out.write({chunk.data(), static_cast<std::size_t>(in.gcount())});
        }
        // The loop also stops on a read error. Only the end-of-file flag proves that everything
        // was read; without this test a truncated copy would be committed.
        if (!in.eof()) throw StorageError("the source could not be read to its end");
        out.commit();
    } catch (const std::exception& e) {
        fail("Cannot copy " + sourcePath + " to", targetPath, e);
    }
}

std::optional<fs::path> LocalStorageBackend::diskSpaceLocation() const {
    return vaultFolder_;
}

namespace {

// File times count from the file clock's own epoch, so they are converted before callers compare
// them with system times. The cast is needed where the file clock ticks more finely than the
// system clock, as that narrowing is not implicit.
std::chrono::system_clock::time_point systemTime(fs::file_time_type time) {
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(time));
}

/// Calls `found` with each regular file directly inside `path`; a missing folder has none.
template <class Found>
void forEachFile(const fs::path& path, const std::string& folder, const Found& found) {
    std::error_code error;
    fs::directory_iterator it(path, error);
    if (error == std::errc::no_such_file_or_directory) return;
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        // The folder's entry tells the type on the usual file systems, without a look at
        // the item itself.
        std::error_code itemError;
        // An entry whose type cannot be found out is passed over and does not fail the whole
        // listing.
        if (it->is_regular_file(itemError)) found(*it);
    }
    // Reached with an error when the folder could not be opened or the walk broke off. `found` may
    // have run for some entries by then, but the throw keeps callers from returning a partial list
    // as a complete one.
    if (error) throw StorageError("Cannot list " + folder + ": " + error.message());
}

}  // namespace

// The result is never none, as that would mean a backend unable to list; an empty or missing
// folder gives an empty vector.
std::optional<std::vector<StoredItem>> LocalStorageBackend::list(const std::string& folder) {
    std::vector<StoredItem> items;
    forEachFile(folder.empty() ? vaultFolder_ : resolve(folder), folder,
                [&](const fs::directory_entry& entry) {
                    std::error_code error;
                    const auto modified = entry.last_write_time(error);
                    if (error) return;  // gone since the folder was read
                    items.push_back({entry.path().filename().string(), systemTime(modified)});
                });
    return items;
}

std::optional<std::vector<std::string>> LocalStorageBackend::listNames(const std::string& folder) {
    std::vector<std::string> names;
    forEachFile(folder.empty() ? vaultFolder_ : resolve(folder), folder,
                [&](const fs::directory_entry& entry) {
                    // No times are read, so a file deleted during the walk may still be named
                    // here, whereas list() drops it once its time cannot be read.
                    names.push_back(entry.path().filename().string());
                });
    return names;
}

// The cost follows the number of names, not the size of the folder: three names among 100,000
// blobs take three look-ups. Results keep the order of `names`, and a name given twice is returned
// twice.
std::vector<StoredItem> LocalStorageBackend::itemsNamed(const std::string& folder,
                                                        const std::vector<std::string>& names) {
    std::vector<StoredItem> items;
    const fs::path path = folder.empty() ? vaultFolder_ : resolve(folder);
    for (const auto& name : names) {
        std::error_code error;
        const fs::path item = path / name;
        if (!fs::is_regular_file(item, error)) continue;  // gone, or not a file
        const auto modified = fs::last_write_time(item, error);
        // The item may vanish between the two calls; it is then left out like one that was never
        // there.
        if (!error) items.push_back({name, systemTime(modified)});
    }
    return items;
}

// Wider than the sweep in prepare(): it accepts a temporary of whatever item, not only of the
// index and the journal.
bool LocalStorageBackend::isLeftoverName(std::string_view name) const {
    return AtomicFile::isTemporaryName(name);
}

}  // namespace quillvex
