/*
 * Answers the drive's file requests from the vault store, returning 0 or a byte count on success
 * and a negative errno on failure. A handle streams from the store until its first change; then
 * its whole content sits in a write buffer, which serves its reads and writes until the handle
 * ends and is stored on flush. A new file lives only in the open file table until it is stored, so
 * lookups ask the table as well as the store. A file's mutex is taken before the table's lock or a
 * readerMutex, and existing and saveWithin lock files themselves, so their callers must hold no
 * file's mutex.
 */
#include "store/fuse/FuseOperations.h"

#include <fcntl.h>
#include <linux/fs.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>

#include "crypto/CryptoEngine.h"
#include "store/VaultStore.h"
#include "store/index/VaultIndexCodec.h"

namespace quillvex {
namespace {

// What the kernel is told about the vault's disk where the backend names no local folder.
constexpr std::uint64_t kFixedTotal = std::uint64_t{100} << 30;
constexpr std::uint64_t kFixedFree = std::uint64_t{50} << 30;
// A reader that skips this little ahead reads on instead of opening the blob again.
constexpr std::uint64_t kSkipLimit = std::uint64_t{1} << 20;

/// Runs `operation`, turning what it throws into the errno a caller of the drive expects.
template <typename Operation>
auto guarded(Operation&& operation) -> decltype(operation()) {
    // The handlers run from the specific to the general, and the last one catches whatever is
    // left, so nothing thrown by the operation leaves this function. The callers' lambdas return
    // int or long, and the errno takes that same type.
    try {
        return operation();
    } catch (const StorageFullError&) {
        return -ENOSPC;
    } catch (const PathKindClashError&) {
        return -EEXIST;
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    } catch (const std::system_error& error) {
        return error.code().category() == std::generic_category() && error.code().value() == ENOSPC
                   ? -ENOSPC
                   : -EIO;
    } catch (...) {
        return -EIO;
    }
}

using paths = FuseOpenFiles;

// The index is UTF-8 text and the WebDAV view refuses control characters in new names; the
// kernel already refuses empty names, "." and "..".
bool isStorableName(std::string_view path) {
    if (!VaultIndexCodec::isValidUtf8(path)) return false;
    for (const char c : path) {
        // The cast matters where char is signed: bytes of 0x80 and above would be negative there,
        // and every non-ASCII name would count as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::int64_t secondsOf(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::int64_t now() {
    return secondsOf(std::chrono::system_clock::now());
}

}  // namespace

FuseOperations::FuseOperations(VaultStore& store, const CryptoEngine& crypto, Options options)
    : store_(store), crypto_(crypto), options_(std::move(options)) {}

void FuseOperations::fillFile(struct stat& out, std::uint64_t size, std::int64_t modified) const {
    out = {};
    out.st_mode = S_IFREG | 0644;
    out.st_nlink = 1;
    out.st_uid = options_.uid;
    out.st_gid = options_.gid;
    out.st_size = static_cast<off_t>(size);
    out.st_blksize = 4096;
    // st_blocks counts units of 512 bytes, rounded up: a size of 1000 gives (1000 + 511) / 512 =
    // 2.
    out.st_blocks = static_cast<blkcnt_t>((size + 511) / 512);
    out.st_mtim.tv_sec = out.st_ctim.tv_sec = out.st_atim.tv_sec = modified;
}

void FuseOperations::fillFolder(struct stat& out) const {
    out = {};
    out.st_mode = S_IFDIR | 0755;
    out.st_nlink = 2;
    out.st_uid = options_.uid;
    out.st_gid = options_.gid;
    out.st_blksize = 4096;
    out.st_mtim.tv_sec = out.st_ctim.tv_sec = out.st_atim.tv_sec = now();
}

std::shared_ptr<FuseOpenFile> FuseOperations::fileOf(std::uint64_t handle) const {
    return files_.find(handle);
}

std::unique_ptr<FuseWriteBuffer> FuseOperations::newBuffer() const {
    return std::make_unique<FuseWriteBuffer>(crypto_, options_.spillFolder, options_.memoryLimit);
}

int FuseOperations::existing(std::string_view path, struct stat& out) {
    // A file being written shows the size it has now, not the one stored.
    for (const auto& file : files_.at(path)) {
        std::lock_guard lock(file->mutex);
        // A handle that only reads has neither content nor `created`, so it is passed over and the
        // store answers. Detached files no longer stand for this path.
        if (file->detached || !(file->content || file->created)) continue;
        fillFile(out, file->content ? file->content->size() : 0, now());
        return 0;
    }
    if (const auto entry = store_.fileEntry(path)) {
        fillFile(out, entry->size, secondsOf(entry->modifiedTime()));
        return 0;
    }
    if (store_.isDirectory(path)) {
        fillFolder(out);
        return 0;
    }
    return -ENOENT;
}

int FuseOperations::getattr(std::string_view path, struct stat& out,
                            std::optional<std::uint64_t> handle) {
    return guarded([&] {
        if (handle) {
            if (const auto file = fileOf(*handle)) {
                {
                    // The lock must end before existing() is called below, because that locks the
                    // files at the path, this one among them, and a std::mutex must not be locked
                    // twice by one thread. `detached` is not asked here: a handle whose file was
                    // unlinked still reports the size of what it holds.
                    std::lock_guard lock(file->mutex);
                    if (file->content || file->created) {
                        fillFile(out, file->content ? file->content->size() : 0, now());
                        return 0;
                    }
                }
                return existing(files_.pathOf(*handle), out);
            }
        }
        return existing(path, out);
    });
}

int FuseOperations::readdir(std::string_view path, std::vector<DirectoryEntry>& out) {
    return guarded([&] {
        if (!store_.isDirectory(path) || store_.isFile(path)) {
            return store_.isFile(path) ? -ENOTDIR : -ENOENT;
        }
        for (const auto& child : store_.listChildren(path)) {
            DirectoryEntry entry{child.path.substr(child.path.rfind('/') + 1), {}};
            if (child.isDirectory || !child.entry) {
                fillFolder(entry.attributes);
            } else {
                fillFile(entry.attributes, child.entry->size,
                         secondsOf(child.entry->modifiedTime()));
            }
            out.push_back(std::move(entry));
        }
        // Files that so far exist only in an open handle are added after the stored ones.
        for (auto& name : files_.createdIn(path)) {
            // The root is turned into an empty prefix so that its children become "/name" and not
            // "//name".
            const std::string child = (path == "/" ? "" : std::string(path)) + "/" + name;
            // A file stored after the table was asked may already be in the list from the store.
            if (store_.isFile(child)) continue;
            DirectoryEntry entry{std::move(name), {}};
            fillFile(entry.attributes, 0, now());
            out.push_back(std::move(entry));
        }
        return 0;
    });
}

int FuseOperations::checkNewPlace(std::string_view path) const {
    if (!isStorableName(path)) return -EINVAL;
    // For "/a/b/c" this tests "/a/b" and then "/a", so a file anywhere on the way gives ENOTDIR,
    // and only a parent that is simply absent gives ENOENT. The loop ends because each step
    // shortens the path until it is "/".
    for (auto ancestor = paths::parentOf(path); ancestor != "/";
         ancestor = paths::parentOf(ancestor)) {
        if (store_.isFile(ancestor)) return -ENOTDIR;
    }
    return store_.isDirectory(paths::parentOf(path)) ? 0 : -ENOENT;
}

int FuseOperations::open(std::string_view path, int flags, std::uint64_t& handle) {
    return guarded([&] {
        if (opensRefused_) return -EACCES;
        // The access mode is a small number under a mask, not a set of flags: O_RDONLY is 0 and
        // has no bit to test.
        const bool writable = (flags & O_ACCMODE) != O_RDONLY;
        if (writable && writesRefused_) return -EROFS;
        // A file another handle created is stored first, so every handle sees one content.
        saveWithin(path);
        if (!store_.isFile(path)) return store_.isDirectory(path) ? -EISDIR : -ENOENT;
        auto file = std::make_shared<FuseOpenFile>();
        file->writable = writable;
        // An empty buffer means the old content is never read in. `unsaved` is set at once so that
        // the cut is stored on flush even if nothing is written; until then the store keeps the
        // old content.
        if (writable && (flags & O_TRUNC) != 0) {
            file->content = newBuffer();
            file->unsaved = true;
        }
        handle = files_.add(std::string(path), std::move(file));
        return 0;
    });
}

int FuseOperations::create(std::string_view path, int flags, std::uint64_t& handle) {
    return guarded([&] {
        if (opensRefused_) return -EACCES;
        if (writesRefused_) return -EROFS;
        saveWithin(path);
        if (store_.isFile(path)) {
            if ((flags & O_EXCL) != 0) return -EEXIST;
            // The path already names a stored file, so this becomes a plain open, which also
            // handles O_TRUNC. No file's mutex is held here, as open runs saveWithin again.
            return open(path, flags, handle);
        }
        if (store_.isDirectory(path)) return -EISDIR;
        if (const int refusal = checkNewPlace(path); refusal != 0) return refusal;
        auto file = std::make_shared<FuseOpenFile>();
        file->writable = true;
        // Nothing reaches the store yet. `created` makes listings and attributes show the file,
        // and `unsaved` makes the first flush store it even when it stayed empty.
        file->created = true;
        file->unsaved = true;
        file->content = newBuffer();
        handle = files_.add(std::string(path), std::move(file));
        return 0;
    });
}

// Called with the file's mutex held. The first change copies all of the stored content, since a
// write may touch only part of it: 10 bytes written at offset 100 of a 1000-byte file must leave
// the other 990 as they were. If the store has no such file, the buffer starts empty.
FuseWriteBuffer& FuseOperations::contentOf(FuseOpenFile& file, const std::string& path) {
    if (file.content) return *file.content;
    auto content = newBuffer();
    {
        // The kept stream is of no more use, as reads go to the buffer once it is there.
        std::lock_guard lock(file.readerMutex);
        file.reader.reset();
    }
    if (auto stream = store_.openFile(path)) {
        Bytes piece(FileStream::kChunk);
        std::uint64_t at = 0;
        while (const auto count = stream->read(piece)) {
            content->write(at, {piece.data(), count});
            at += count;
        }
        // The plaintext passed through an ordinary buffer: clear it before it is freed.
        std::fill(piece.begin(), piece.end(), std::uint8_t{0});
    }
    // Set only when the copy is complete. If reading throws halfway, the file still has no content
    // and the next change starts the copy afresh, instead of taking a partial buffer for the whole
    // file.
    file.content = std::move(content);
    return *file.content;
}

void FuseOperations::save(FuseOpenFile& file, const std::string& path) {
    // Called with the file's mutex held. It returns without an error when writes are refused, so a
    // caller that must report that has to check first, as flush does.
    if (!file.unsaved || file.detached || writesRefused_) return;
    // Makes idle readers of the path let go of their claim before the store writes to it, and
    // lasts until the function ends.
    const FuseChange change(files_, path, false);
    if (!file.content) {
        store_.writeFile(path, {});
    } else {
        auto pending = store_.beginWrite();
        if (!pending) throw StorageError("The vault is locked");
        file.content->forEachPiece(
            [&pending](std::span<const std::uint8_t> piece) { pending->append(piece); });
        store_.finishWrite(path, std::move(*pending));
    }
    // Reached only when the store has taken the content. After an exception both flags are still
    // set, so a later flush tries again.
    file.unsaved = false;
    file.created = false;
}

void FuseOperations::saveWithin(std::string_view path) {
    // within() returns a copy of the list, so the table is unlocked here and pathOf can lock it
    // again. Only files not yet in the store are written; unsaved edits to stored files wait for
    // their own flush.
    for (const auto& [handle, file] : files_.within(path)) {
        std::lock_guard lock(file->mutex);
        // The path is read under the file's lock: a rename may have moved it meanwhile.
        if (file->created) save(*file, files_.pathOf(handle));
    }
}

long FuseOperations::readStored(FuseOpenFile& file, const std::string& path,
                                std::span<std::uint8_t> out, std::uint64_t offset) {
    std::lock_guard lock(file.readerMutex);
    auto& reader = file.reader;
    if (reader) {
        // The place in the file the stream has reached: one opened at 4096 with length 10000 and
        // 9000 remaining stands at 4096 + 10000 - 9000 = 5096. The stream only runs forward, so an
        // offset before that needs a new one, and testing this first keeps the unsigned
        // subtraction from wrapping.
        const auto position = reader->offset() + reader->length() - reader->remaining();
        if (offset < position || offset - position > kSkipLimit) {
            reader.reset();
        } else {
            // A short skip forward: read on rather than check the whole blob again.
            std::uint8_t scratch[4096];
            for (auto skip = offset - position; skip > 0;) {
                const auto got = reader->read({scratch, std::min<std::uint64_t>(skip, 4096)});
                if (got == 0) break;
                skip -= got;
            }
        }
    }
    if (!reader) {
        reader = store_.openFile(path, FileStream::kChunk, ByteRange::from(offset));
        if (!reader) return -ENOENT;
        // A range that cannot be served gives 0 bytes, which the caller sees as the end of the
        // file.
        if (!reader->satisfiable()) {
            reader.reset();
            return 0;
        }
    }
    std::size_t filled = 0;
    // One read of the stream may give less than asked for, while the kernel takes a short answer
    // as the end of the file, so this goes on until the buffer is full or the stream ends.
    while (filled < out.size()) {
        const auto got = reader->read(out.subspan(filled));
        if (got == 0) break;
        filled += got;
    }
    // Asked while readerMutex is still held. A change announced before this point is seen here,
    // and one announced later waits for the mutex in beginChange and drops the stream itself, so
    // neither is held up by it.
    if (!files_.mayKeepReader(path)) reader.reset();
    return static_cast<long>(filled);
}

long FuseOperations::read(std::uint64_t handle, std::span<std::uint8_t> out, std::uint64_t offset) {
    return guarded([&]() -> long {
        const auto file = fileOf(handle);
        if (!file) return -EBADF;
        std::lock_guard lock(file->mutex);
        if (file->content) return static_cast<long>(file->content->read(offset, out));
        return readStored(*file, files_.pathOf(handle), out, offset);
    });
}

long FuseOperations::write(std::uint64_t handle, std::span<const std::uint8_t> bytes,
                           std::uint64_t offset) {
    return guarded([&]() -> long {
        if (writesRefused_) return -EROFS;
        const auto file = fileOf(handle);
        if (!file) return -EBADF;
        std::lock_guard lock(file->mutex);
        if (!file->writable) return -EBADF;
        // The path is looked up under the file's mutex and matters only for the first change, when
        // the stored content is loaded.
        contentOf(*file, files_.pathOf(handle)).write(offset, bytes);
        file->unsaved = true;
        return static_cast<long>(bytes.size());
    });
}

int FuseOperations::flush(std::uint64_t handle) {
    return guarded([&] {
        const auto file = fileOf(handle);
        if (!file) return -EBADF;
        std::lock_guard lock(file->mutex);
        // save would pass over this case in silence, and the writer would believe its data stored.
        // A detached file has nothing to store, so it still succeeds.
        if (file->unsaved && !file->detached && writesRefused_) return -EROFS;
        save(*file, files_.pathOf(handle));
        return 0;
    });
}

int FuseOperations::fsync(std::uint64_t handle) {
    // The store returns only once the blob and the index naming it are on stable storage.
    return flush(handle);
}

int FuseOperations::release(std::uint64_t handle) {
    const int result = flush(handle);
    // The entry goes whatever flush returned. A request still running on this file keeps it alive
    // through its own shared pointer.
    files_.remove(handle);
    return result;
}

int FuseOperations::truncate(std::string_view path, std::uint64_t size,
                             std::optional<std::uint64_t> handle) {
    return guarded([&] {
        if (writesRefused_) return -EROFS;
        std::shared_ptr<FuseOpenFile> file = handle ? fileOf(*handle) : nullptr;
        std::string target = handle ? files_.pathOf(*handle) : std::string(path);
        if (!file) {
            // A file open for writing takes the cut with its other changes.
            for (const auto& open : files_.at(path)) {
                if (open->writable) file = open;
            }
        }
        if (file) {
            std::lock_guard lock(file->mutex);
            // With an empty buffer in place, contentOf does not read the stored content just to
            // throw it away.
            if (size == 0 && !file->content) file->content = newBuffer();
            contentOf(*file, target).resize(size);
            file->unsaved = true;
            return 0;
        }
        if (!store_.isFile(target)) return store_.isDirectory(target) ? -EISDIR : -ENOENT;
        // With no writer open, a temporary file that never enters the table loads the content, is
        // resized and is stored before the call returns. `unsaved` has to be set, or save would do
        // nothing.
        FuseOpenFile cut;
        cut.writable = true;
        if (size == 0) cut.content = newBuffer();
        contentOf(cut, target).resize(size);
        cut.unsaved = true;
        save(cut, target);
        return 0;
    });
}

int FuseOperations::rename(std::string_view from, std::string_view to, unsigned flags) {
    return guarded([&] {
        if (writesRefused_) return -EROFS;
        // RENAME_NOREPLACE is the only flag accepted; swapping two paths is refused along with any
        // unknown flag.
        if ((flags & RENAME_EXCHANGE) != 0 || (flags & ~unsigned{RENAME_NOREPLACE}) != 0) {
            return -EINVAL;
        }
        // The store can move only what it holds, so files created at or below the source are
        // stored first.
        saveWithin(from);
        const bool sourceIsFile = store_.isFile(from);
        if (!sourceIsFile && !store_.isDirectory(from)) return -ENOENT;
        if (from == to) return 0;
        // A folder cannot move into itself, as "/a" to "/a/b" would.
        if (!sourceIsFile && paths::isSameOrBelow(to, from)) return -EINVAL;
        if (const int refusal = checkNewPlace(to); refusal != 0) return refusal;
        const bool targetIsFile = store_.isFile(to);
        const bool targetIsFolder = !targetIsFile && store_.isDirectory(to);
        if ((targetIsFile || targetIsFolder) && (flags & RENAME_NOREPLACE) != 0) return -EEXIST;
        if (sourceIsFile && targetIsFolder) return -EISDIR;
        if (!sourceIsFile && targetIsFile) return -ENOTDIR;
        // A folder may replace another folder only if that one is empty.
        if (targetIsFolder && !store_.listChildren(to).empty()) return -ENOTEMPTY;
        // Both ends are announced with their subtrees before the move, and stay so until the
        // function returns, so no idle reader on either side holds a claim against it.
        const FuseChange leaving(files_, std::string(from), true);
        const FuseChange arriving(files_, std::string(to), true);
        // Open files at the target keep what they hold, stored nowhere, as on any file
        // system where the name now means another file.
        for (const auto& [handle, replaced] : files_.within(to)) {
            std::lock_guard lock(replaced->mutex);
            // Set before the move, because save skips detached files: a later flush of a replaced
            // handle must not write its old content over the file that arrives.
            replaced->detached = true;
        }
        if (!store_.move(from, to, true)) return -ENOENT;
        // Open handles look their path up on each use, so after "/a" became "/b" a handle on
        // "/a/f" goes on with "/b/f".
        files_.moveTree(from, to);
        return 0;
    });
}

int FuseOperations::unlink(std::string_view path) {
    return guarded([&] {
        if (writesRefused_) return -EROFS;
        bool found = false;
        for (const auto& file : files_.at(path)) {
            std::lock_guard lock(file->mutex);
            // Notes a file that lives only in an open handle: the store does not know it, yet
            // removing it has to succeed.
            found = found || (file->created && !file->detached);
            file->detached = true;
        }
        if (!store_.isFile(path)) {
            if (found) return 0;
            return store_.isDirectory(path) ? -EISDIR : -ENOENT;
        }
        const FuseChange change(files_, std::string(path), false);
        return store_.remove(path) ? 0 : -ENOENT;
    });
}

int FuseOperations::mkdir(std::string_view path) {
    return guarded([&] {
        if (writesRefused_) return -EROFS;
        // The open files are asked too, since a new file that was not flushed yet is unknown to
        // the store but already owns the name.
        if (store_.isFile(path) || store_.isDirectory(path) || !files_.at(path).empty()) {
            return -EEXIST;
        }
        if (const int refusal = checkNewPlace(path); refusal != 0) return refusal;
        return store_.makeDirectory(path) ? 0 : -EEXIST;
    });
}

int FuseOperations::rmdir(std::string_view path) {
    return guarded([&] {
        if (writesRefused_) return -EROFS;
        if (store_.isFile(path)) return -ENOTDIR;
        if (!store_.isDirectory(path)) return -ENOENT;
        if (path == "/") return -EBUSY;
        // A folder whose only file is created but not stored looks empty to the store, so the
        // table is asked as well.
        if (!store_.listChildren(path).empty() || !files_.createdIn(path).empty()) {
            return -ENOTEMPTY;
        }
        const FuseChange change(files_, std::string(path), true);
        return store_.remove(path) ? 0 : -ENOENT;
    });
}

// The new times are not taken: the call changes nothing and succeeds for any path that exists, so
// programs that set times after copying do not fail.
int FuseOperations::utimens(std::string_view path) {
    struct stat ignored {};
    return existing(path, ignored);
}

int FuseOperations::chmod(std::string_view path) {
    struct stat ignored {};
    return existing(path, ignored);
}

int FuseOperations::chown(std::string_view path, uid_t uid, gid_t gid) {
    // An id of -1 means "leave as it is". Only a call that would change nothing is accepted, since
    // every file shows the same owner.
    const bool sameOwner = (uid == static_cast<uid_t>(-1) || uid == options_.uid) &&
                           (gid == static_cast<gid_t>(-1) || gid == options_.gid);
    if (!sameOwner) return -EPERM;
    struct stat ignored {};
    return existing(path, ignored);
}

int FuseOperations::statfs(struct statvfs& out) {
    return guarded([&] {
        out = {};
        const auto backend = store_.backend();
        const auto location = backend ? backend->diskSpaceLocation() : std::nullopt;
        // The real disk answers when the backend names a location and the query works; otherwise
        // the fixed sizes stand in.
        if (location && ::statvfs(location->c_str(), &out) == 0) {
            out.f_namemax = 255;
            return 0;
        }
        out.f_bsize = out.f_frsize = 4096;
        // Counted in blocks of f_frsize: 100 GiB / 4096 gives 26214400 blocks, half of them free.
        out.f_blocks = kFixedTotal / 4096;
        out.f_bfree = out.f_bavail = kFixedFree / 4096;
        out.f_namemax = 255;
        return 0;
    });
}

}  // namespace quillvex
