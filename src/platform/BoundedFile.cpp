/*
 * Reads a whole file into memory under a size limit, with one implementation per platform. Both
 * first rule out a missing path, then anything but a regular file, then a size above the limit,
 * and only then allocate and read. The POSIX version also enforces the limit while reading,
 * because the size it was told may be out of date by then.
 */
#include "platform/BoundedFile.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/ErrnoFailure.h"

namespace quillvex {
namespace {

UnfitFileError notRegular(const std::filesystem::path& path) {
    return UnfitFileError(path.string() + " is not a regular file");
}

UnfitFileError tooLarge(const std::filesystem::path& path, std::uint64_t limit) {
    return UnfitFileError(path.string() + " is larger than " + std::to_string(limit) +
                          " bytes, more than such a file ever holds");
}

}  // namespace

#ifdef _WIN32

std::optional<std::string> BoundedFile::read(const std::filesystem::path& path,
                                             std::uint64_t limit) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Comes before the check of `error`, which may be set for a missing path too; that case is an
    // empty result and not a failure.
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (error) throw std::system_error(error, "Cannot read " + path.string());
    if (status.type() != std::filesystem::file_type::regular) throw notRegular(path);
    const auto size = std::filesystem::file_size(path, error);
    if (error) throw std::system_error(error, "Cannot read " + path.string());
    if (size > limit) throw tooLarge(path, limit);
    std::ifstream in(path, std::ios::binary);
    std::string content(static_cast<std::size_t>(size), '\0');
    // Fails when the file could not be opened and when it has become shorter than the size taken
    // above; bytes appended since then are left out.
    if (!in.read(content.data(), static_cast<std::streamsize>(size))) {
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "Cannot read " + path.string());
    }
    return content;
}

#else

std::optional<std::string> BoundedFile::read(const std::filesystem::path& path,
                                             std::uint64_t limit) {
    // Without waiting: opening a FIFO for reading otherwise blocks until a writer comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw errnoFailure("Cannot open", path);
    }
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks the open descriptor and not the path, so the checks hold for the very file that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) throw errnoFailure("Cannot read", path);
    if (!S_ISREG(info.st_mode)) throw notRegular(path);
    if (static_cast<std::uint64_t>(info.st_size) > limit) throw tooLarge(path, limit);
    // The file may grow while it is read: one byte past the limit is enough to tell.
    std::string content(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        // The spare byte lets a file of unchanged size reach its end without growing the buffer.
        // With a limit of 10000 and a reported size of 100, the buffer goes from 101 to 4298 and
        // then to 10001 bytes; filling that last one proves the file too large.
        if (filled == content.size()) {
            if (filled > limit) throw tooLarge(path, limit);
            content.resize(std::min<std::uint64_t>(limit + 1, 2 * content.size() + 4096));
        }
        const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw errnoFailure("Cannot read", path);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > limit) throw tooLarge(path, limit);
    // Drops the unused tail, which is at least the spare byte and more when the file shrank.
    content.resize(filled);
    return content;
}

#endif

}  // namespace quillvex
