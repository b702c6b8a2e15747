#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace quillvex {

enum class AtomicFileMode {
    kDefault,    // the usual permissions for new files (umask applies)
    kOwnerOnly,  // readable and writable by the owner only
};

/// The file-system calls whose order and flushes decide what survives a power cut: creating,
/// writing and flushing files, renaming, flushing folders, deleting. The durable writers
/// (AtomicFile, the local vault backend) make all their changes through one of these, so a
/// test can record the calls of a real workload and rebuild every state a power cut could
/// leave. systemFileOperations() is the operating system's.
class FileOperations {
  public:
    virtual ~FileOperations() = default;

    /// Opens a file that must not exist yet, for writing; -1 with errno set on failure
    /// (EEXIST when the name is taken).
    virtual int createNew(const std::filesystem::path& path, AtomicFileMode mode) = 0;
    /// Opens an existing file for writing at its end; -1 with errno set on failure (ENOENT
    /// when it is absent).
    virtual int openToAppend(const std::filesystem::path& path) = 0;
    /// Writes some of `size` bytes at the file's position, as the system call does: the count
    /// written, or -1 with errno set.
    virtual long write(int fd, const std::uint8_t* data, std::size_t size) = 0;
    /// As write, but at `offset` from the start and leaving the file's position alone (to
    /// fill in a header once what follows it is known).
    virtual long writeAt(int fd, std::uint64_t offset, const std::uint8_t* data,
                         std::size_t size) = 0;
    /// Flushes the file's data and length to disk; throws std::system_error.
    virtual void syncData(int fd) = 0;
    /// 0, or -1 with errno set.
    virtual int close(int fd) = 0;
    /// Renames over `to`, replacing it; throws std::system_error naming `to`.
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    /// Flushes a folder, so the entries created, renamed or removed in it survive a power
    /// loss; throws std::system_error naming it.
    virtual void syncFolder(const std::filesystem::path& folder) = 0;
    /// Deletes a file or an empty folder; an absent one is no error (false).
    virtual bool remove(const std::filesystem::path& path, std::error_code& error) = 0;
    /// Creates a folder and its missing ancestors; throws std::filesystem::filesystem_error.
    virtual void createFolders(const std::filesystem::path& folder) = 0;
};

/// The operating system's file operations (one instance for the whole program).
FileOperations& systemFileOperations();

}  // namespace quillvex
