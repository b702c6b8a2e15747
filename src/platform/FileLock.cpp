/*
 * Takes an exclusive lock on a file and ties it to one open handle or descriptor, with LockFileEx
 * on Windows and flock elsewhere. Both public ways in lead to the private constructor: the public
 * constructor asks it to wait, while tryLock asks it to give up at once and turns an object left
 * without a handle into nullptr.
 */
#include "platform/FileLock.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace quillvex {

#ifdef _WIN32

FileLock::FileLock(const std::filesystem::path& lockFile) : FileLock(lockFile, true) {}

std::unique_ptr<FileLock> FileLock::tryLock(const std::filesystem::path& lockFile) {
    std::unique_ptr<FileLock> lock(new FileLock(lockFile, false));
    if (!lock->handle_) return nullptr;
    return lock;
}

FileLock::FileLock(const std::filesystem::path& lockFile, bool wait) {
    // Full sharing lets other holders open the file too, so a conflict shows up at the lock call
    // and not here.
    HANDLE file = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "Cannot open the lock file " + lockFile.string());
    }
    // A zero offset with both length halves at their maximum covers the whole file, even an empty
    // one.
    OVERLAPPED whole{};
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
        // The error is read before CloseHandle can change it. The handle is closed by hand because
        // the destructor does not run when this constructor throws.
        const auto error = static_cast<int>(GetLastError());
        CloseHandle(file);
        if (!wait && error == ERROR_LOCK_VIOLATION) return;
        throw std::system_error(error, std::system_category(), "Cannot lock " + lockFile.string());
    }
    handle_ = file;
}

FileLock::~FileLock() {
    // Closing the handle releases the lock.
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

#else

FileLock::FileLock(const std::filesystem::path& lockFile) : FileLock(lockFile, true) {}

std::unique_ptr<FileLock> FileLock::tryLock(const std::filesystem::path& lockFile) {
    std::unique_ptr<FileLock> lock(new FileLock(lockFile, false));
    if (lock->fd_ < 0) return nullptr;
    return lock;
}

FileLock::FileLock(const std::filesystem::path& lockFile, bool wait) {
    // O_CLOEXEC keeps the descriptor out of programs started with exec, which would otherwise keep
    // the lock held after this object closes its own copy.
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(),
                                "Cannot open the lock file " + lockFile.string());
    }
    // flock belongs to the open file description, so even two threads of one process that
    // each open the file exclude each other.
    while (::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd_);
        // Marks the object as holding nothing: tryLock reads this as "taken", and the destructor
        // does not close the number a second time.
        fd_ = -1;
        if (!wait && error == EWOULDBLOCK) return;
        throw std::system_error(error, std::generic_category(), "Cannot lock " + lockFile.string());
    }
}

FileLock::~FileLock() {
    // Closing the descriptor releases the lock.
    if (fd_ >= 0) ::close(fd_);
}

#endif

}  // namespace quillvex
