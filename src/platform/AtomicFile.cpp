#include "platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quillvex {
namespace {

constexpr std::string_view kTemporaryMarker = ".tmp-";
constexpr std::size_t kSuffixLength = 6;

std::system_error failure(const std::string& what, const std::filesystem::path& path) {
    return std::system_error(errno, std::generic_category(), what + " " + path.string());
}

std::filesystem::path folderOf(const std::filesystem::path& target) {
    auto folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

#ifdef _WIN32

// Windows has no owner-only mode bits: a file takes the folder's access control list, and the
// user's profile folders are private already.
int openExclusive(const std::filesystem::path& path, AtomicFileMode) {
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

void syncFile(int fd) {
    if (_commit(fd) != 0) throw std::system_error(errno, std::generic_category(), "flush");
}

void replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "Cannot replace " + to.string());
    }
}

// MOVEFILE_WRITE_THROUGH already waits until the rename is on disk.
void syncFolder(const std::filesystem::path&) {}

long writeSome(int fd, const std::uint8_t* data, std::size_t size) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    return _write(fd, data, chunk);
}

int closeFile(int fd) {
    return _close(fd);
}

#else

int openExclusive(const std::filesystem::path& path, AtomicFileMode mode) {
    const mode_t permissions = mode == AtomicFileMode::kOwnerOnly ? 0600 : 0666;  // less umask
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
}

void syncFile(int fd) {
    // The data and the file's length are what a reader needs after a crash; fdatasync flushes
    // both without forcing unrelated metadata such as access times.
    if (::fdatasync(fd) != 0) throw std::system_error(errno, std::generic_category(), "flush");
}

void replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw failure("Cannot replace", to);
}

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw failure("Cannot open folder", folder);
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        throw std::system_error(error, std::generic_category(), "flush " + folder.string());
}

long writeSome(int fd, const std::uint8_t* data, std::size_t size) {
    return ::write(fd, data, size);
}

int closeFile(int fd) {
    return ::close(fd);
}

#endif

void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& target) {
    while (!bytes.empty()) {
        const long written = writeSome(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw failure("Cannot write", target);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

/// Opens a new temporary file beside `target`; the random suffix keeps concurrent writers of
/// the same target apart.
int createTemporary(std::filesystem::path& temporary, const std::filesystem::path& target,
                    AtomicFileMode mode) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> letter(0, 35);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "." + target.filename().string() + std::string(kTemporaryMarker);
        for (std::size_t i = 0; i < kSuffixLength; ++i) name += kLetters[letter(random)];
        temporary = folderOf(target) / name;
        const int fd = openExclusive(temporary, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, AtomicFileMode mode)
    : target_(std::move(target)) {
    fd_ = createTemporary(temporary_, target_, mode);
    if (fd_ < 0) {
        temporary_.clear();
        throw failure("Cannot create a temporary file for", target_);
    }
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) closeFile(fd_);
    if (!committed_ && !temporary_.empty()) {
        std::error_code ignored;  // best effort while unwinding: the original error matters
        std::filesystem::remove(temporary_, ignored);
    }
}

void AtomicFile::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) throw std::logic_error("AtomicFile written after commit");
    writeAll(fd_, bytes, target_);
}

void AtomicFile::commit() {
    if (fd_ < 0) throw std::logic_error("AtomicFile committed twice");
    syncFile(fd_);
    const int fd = std::exchange(fd_, -1);
    if (closeFile(fd) != 0) throw failure("Cannot write", target_);
    replace(temporary_, target_);
    committed_ = true;
    syncFolder(folderOf(target_));
}

bool AtomicFile::isTemporaryName(std::string_view name) {
    if (name.size() < 1 + kTemporaryMarker.size() + kSuffixLength || name.front() != '.') {
        return false;
    }
    const std::size_t marker = name.size() - kSuffixLength - kTemporaryMarker.size();
    return name.compare(marker, kTemporaryMarker.size(), kTemporaryMarker) == 0;
}

void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                         AtomicFileMode mode) {
    AtomicFile file(target, mode);
    file.write(content);
    file.commit();
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view content,
                         AtomicFileMode mode) {
    writeFileAtomically(
        target, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}, mode);
}

void writeNewFile(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                  AtomicFileMode mode) {
    const int fd = openExclusive(target, mode);
    if (fd < 0) throw failure("Cannot create", target);
    try {
        writeAll(fd, content, target);
        syncFile(fd);
    } catch (...) {
        closeFile(fd);
        std::error_code ignored;  // best effort while unwinding: the original error matters
        std::filesystem::remove(target, ignored);
        throw;
    }
    if (closeFile(fd) != 0) {
        const auto error = failure("Cannot write", target);
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
        throw error;
    }
}

void flushFolder(const std::filesystem::path& folder) {
    syncFolder(folder);
}

}  // namespace quillvex
