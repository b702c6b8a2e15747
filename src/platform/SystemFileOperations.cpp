#include <cerrno>
#include <string>

#include "platform/ErrnoFailure.h"
#include "platform/FileOperations.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quillvex {
namespace {

class SystemFileOperations final : public FileOperations {
  public:
#ifdef _WIN32
    // Windows has no owner-only mode bits: a file takes the folder's access control list, and
    // the user's profile folders are private already.
    int createNew(const std::filesystem::path& path, AtomicFileMode) override {
        return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                      _S_IREAD | _S_IWRITE);
    }

    int openToAppend(const std::filesystem::path& path) override {
        return _wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY);
    }

    long write(int fd, const std::uint8_t* data, std::size_t size) override {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
        return _write(fd, data, chunk);
    }

    long writeAt(int fd, std::uint64_t offset, const std::uint8_t* data,
                 std::size_t size) override {
        const __int64 position = _lseeki64(fd, 0, SEEK_CUR);
        if (position < 0 || _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
        const long written = write(fd, data, size);
        const int error = errno;
        if (_lseeki64(fd, position, SEEK_SET) < 0) return -1;
        errno = error;
        return written;
    }

    void syncData(int fd) override {
        if (_commit(fd) != 0) throw std::system_error(errno, std::generic_category(), "flush");
    }

    int close(int fd) override {
        return _close(fd);
    }

    // Windows refuses to replace a file while another handle holds it open (a reader of the
    // index in this process or on another device sharing the folder), where POSIX lets the
    // reader keep the old file. Readers hold it briefly, so the replace is tried again for a
    // while before it fails.
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        constexpr auto kPatience = std::chrono::seconds(3);
        constexpr DWORD kLongestPause = 100;  // milliseconds
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        for (DWORD pause = 1;; pause = std::min<DWORD>(pause * 2, kLongestPause)) {
            if (MoveFileExW(from.c_str(), to.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                return;
            }
            const DWORD error = GetLastError();
            // A folder in the target's place is refused as "access denied" too, for good.
            const DWORD target = GetFileAttributesW(to.c_str());
            const bool heldOpen =
                (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                 error == ERROR_LOCK_VIOLATION) &&
                (target == INVALID_FILE_ATTRIBUTES || !(target & FILE_ATTRIBUTE_DIRECTORY));
            if (!heldOpen || std::chrono::steady_clock::now() >= giveUp) {
                throw std::system_error(static_cast<int>(error), std::system_category(),
                                        "Cannot replace " + to.string());
            }
            Sleep(pause);
        }
    }

    // A rename waits for the disk itself (MOVEFILE_WRITE_THROUGH), but a new file's entry in
    // its folder needs the folder's own flush. Opening the folder also tells a missing folder
    // from a flushed one.
    void syncFolder(const std::filesystem::path& folder) override {
        HANDLE handle = CreateFileW(folder.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "Cannot open the folder " + folder.string());
        }
        const bool flushed = FlushFileBuffers(handle) != 0;
        const DWORD error = flushed ? ERROR_SUCCESS : GetLastError();
        CloseHandle(handle);
        // A file system that cannot flush a folder (FAT, some network shares) says so; its
        // entries go to disk with the files' own flushes, which have already happened.
        if (!flushed && error != ERROR_INVALID_FUNCTION) {
            throw std::system_error(static_cast<int>(error), std::system_category(),
                                    "Cannot flush the folder " + folder.string());
        }
    }
#else
    int createNew(const std::filesystem::path& path, AtomicFileMode mode) override {
        const mode_t permissions = mode == AtomicFileMode::kOwnerOnly ? 0600 : 0666;  // less umask
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    }

    int openToAppend(const std::filesystem::path& path) override {
        return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }

    long write(int fd, const std::uint8_t* data, std::size_t size) override {
        return ::write(fd, data, size);
    }

    long writeAt(int fd, std::uint64_t offset, const std::uint8_t* data,
                 std::size_t size) override {
        return ::pwrite(fd, data, size, static_cast<off_t>(offset));
    }

    void syncData(int fd) override {
        // The data and the file's length are what a reader needs after a crash; fdatasync
        // flushes both without forcing unrelated metadata such as access times.
        if (::fdatasync(fd) != 0) throw std::system_error(errno, std::generic_category(), "flush");
    }

    int close(int fd) override {
        return ::close(fd);
    }

    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) throw errnoFailure("Cannot replace", to);
    }

    void syncFolder(const std::filesystem::path& folder) override {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) throw errnoFailure("Cannot open folder", folder);
        const int rc = ::fsync(fd);
        const int error = errno;
        ::close(fd);
        if (rc != 0)
            throw std::system_error(error, std::generic_category(), "flush " + folder.string());
    }
#endif

    bool remove(const std::filesystem::path& path, std::error_code& error) override {
        return std::filesystem::remove(path, error);
    }

    void createFolders(const std::filesystem::path& folder) override {
        std::filesystem::create_directories(folder);
    }
};

}  // namespace

FileOperations& systemFileOperations() {
    static SystemFileOperations operations;
    return operations;
}

}  // namespace quillvex
