#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/fuse/FuseOpenFiles.h"

namespace quillvex {

class CryptoEngine;
class VaultStore;

/// The drive's file operations over a VaultStore, in the form the kernel asks for them: each
/// returns 0 (or a count) on success and a negative errno otherwise, and never throws. The
/// names and the tree are the WebDAV view's. Content written to an open file is kept in a
/// FuseWriteBuffer and entered into the store as a new blob when the file is flushed (every
/// close), synced or released; the store returns only once its index naming the blob is
/// stored, so what close acknowledged is durable when close returns.
///
/// What the store cannot keep answers as the kernel expects of such a file system: no hard
/// links or symbolic links (EPERM), no special files (EPERM), no extended attributes
/// (ENOTSUP); modes and times are accepted and not kept (files show 0644, folders 0755, the
/// time of their last write), and owners other than the drive's user are refused (EPERM).
class FuseOperations {
  public:
    struct Options {
        /// Where content beyond the memory limit goes, sealed (the private runtime folder).
        std::filesystem::path spillFolder = std::filesystem::temp_directory_path();
        /// Bytes of each open file's content kept in memory before spilling.
        std::size_t memoryLimit = std::size_t{16} << 20;
        /// Owner shown for every file.
        uid_t uid = 0;
        gid_t gid = 0;
    };

    struct DirectoryEntry {
        std::string name;
        struct stat attributes {};
    };

    FuseOperations(VaultStore& store, const CryptoEngine& crypto, Options options);

    int getattr(std::string_view path, struct stat& out, std::optional<std::uint64_t> handle);
    int readdir(std::string_view path, std::vector<DirectoryEntry>& out);
    int open(std::string_view path, int flags, std::uint64_t& handle);
    int create(std::string_view path, int flags, std::uint64_t& handle);
    /// Bytes read, or a negative errno.
    long read(std::uint64_t handle, std::span<std::uint8_t> out, std::uint64_t offset);
    long write(std::uint64_t handle, std::span<const std::uint8_t> bytes, std::uint64_t offset);
    int flush(std::uint64_t handle);
    int fsync(std::uint64_t handle);
    int release(std::uint64_t handle);
    int truncate(std::string_view path, std::uint64_t size, std::optional<std::uint64_t> handle);
    int rename(std::string_view from, std::string_view to, unsigned flags);
    int unlink(std::string_view path);
    int mkdir(std::string_view path);
    int rmdir(std::string_view path);
    int utimens(std::string_view path);
    int chmod(std::string_view path);
    int chown(std::string_view path, uid_t uid, gid_t gid);
    int statfs(struct statvfs& out);

    /// New opens and creates are refused (EACCES) from now on: the vault is being locked.
    void refuseOpens() { opensRefused_ = true; }
    /// Every change is refused (EROFS) from now on and nothing unsaved is stored any more.
    void refuseWrites() { writesRefused_ = true; }
    /// How many open files hold changes the store has not taken yet.
    std::size_t unsavedFiles() const { return files_.unsavedCount(); }

  private:
    int existing(std::string_view path, struct stat& out);
    /// 0 when a new item may be made at `path`: a storable name whose parent is a folder.
    int checkNewPlace(std::string_view path) const;
    std::shared_ptr<FuseOpenFile> fileOf(std::uint64_t handle) const;
    std::unique_ptr<FuseWriteBuffer> newBuffer() const;
    /// The handle's content for a change, loaded from the store at first (file->mutex held).
    FuseWriteBuffer& contentOf(FuseOpenFile& file, const std::string& path);
    /// Enters the handle's content into the store when it has unsaved changes (mutex held).
    void save(FuseOpenFile& file, const std::string& path);
    /// Saves every open file at or below `path` that is not in the store as it is.
    void saveWithin(std::string_view path);
    long readStored(FuseOpenFile& file, const std::string& path, std::span<std::uint8_t> out,
                    std::uint64_t offset);
    void fillFile(struct stat& out, std::uint64_t size, std::int64_t modified) const;
    void fillFolder(struct stat& out) const;

    VaultStore& store_;
    const CryptoEngine& crypto_;
    Options options_;
    FuseOpenFiles files_;
    std::atomic<bool> opensRefused_{false};
    std::atomic<bool> writesRefused_{false};
};

}  // namespace quillvex
