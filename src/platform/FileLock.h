#pragma once

#include <filesystem>
#include <memory>

namespace quillvex {

/// An exclusive advisory lock on a lock file, held for the life of the object. Processes (and
/// threads) that lock the same file take turns; the lock goes with the process when it dies,
/// so a crash never leaves it held. The lock file is created when absent, readable and
/// writable by the owner only, and is never removed: removing it would let two holders lock
/// two different files.
class FileLock {
  public:
    /// Waits until the lock is free; throws std::system_error naming the file on failure.
    explicit FileLock(const std::filesystem::path& lockFile);
    /// Takes the lock only when it is free at once; nullptr while another holder has it.
    static std::unique_ptr<FileLock> tryLock(const std::filesystem::path& lockFile);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    FileLock(const std::filesystem::path& lockFile, bool wait);

#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace quillvex
