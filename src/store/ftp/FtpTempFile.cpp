/*
 * Keeps the content of one transfer in a local file that lives only as long as its object. The
 * constructor creates the file under a random name and wraps the descriptor in a stdio stream; the
 * destructor closes the stream and deletes the file. The methods share that stream's one position:
 * write and rewind leave it at the start, append relies on it standing at the end, and readAt
 * leaves it behind the bytes it read.
 */
#include "store/ftp/FtpTempFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

#include "crypto/CryptoEngine.h"
#include "crypto/Hex.h"
#include "store/backend/StorageError.h"

namespace quillvex {
namespace {

constexpr int kAttempts = 16;

// Six random bytes give 2^48 possible names, so a clash is rare.
std::string randomPart() {
    std::string out;
    appendHex(out, CryptoEngine().randomBytes(6));
    return out;
}

// Exclusive creation refuses a name that exists already, a link planted there included.
int createExclusively(const std::filesystem::path& path) {
#ifdef _WIN32
    int fd = -1;
    _wsopen_s(&fd, path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
              _SH_DENYNO, _S_IREAD | _S_IWRITE);
    return fd;
#else
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
#endif
}

std::FILE* openStream(int fd) {
#ifdef _WIN32
    return _fdopen(fd, "w+b");
#else
    return ::fdopen(fd, "w+b");
#endif
}

void closeDescriptor(int fd) {
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
}

// Asked of the open file, not of its name, which someone else could have swapped.
long long sizeOf(std::FILE* stream) {
#ifdef _WIN32
    struct _stat64 status;
    return _fstat64(_fileno(stream), &status) == 0 ? status.st_size : -1;
#else
    struct stat status;
    return ::fstat(::fileno(stream), &status) == 0 ? status.st_size : -1;
#endif
}

bool seekTo(std::FILE* stream, std::uint64_t offset, int whence = SEEK_SET) {
#ifdef _WIN32
    return _fseeki64(stream, static_cast<__int64>(offset), whence) == 0;
#else
    return ::fseeko(stream, static_cast<off_t>(offset), whence) == 0;
#endif
}

// The error number is passed in because the constructor reports one saved before its clean-up, or
// EEXIST after the last attempt.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw StorageError(what + " " + path.string() + ": " + std::strerror(error));
}

}  // namespace

FtpTempFile::FtpTempFile(const std::filesystem::path& folder, const std::string& stem,
                         const std::string& suffix) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        path_ = folder / (stem + "-" + randomPart() + suffix);
        const int fd = createExclusively(path_);
        if (fd < 0) {
            // Only a taken name is worth another try; a missing folder or a full disk would fail
            // the same way each time.
            if (errno == EEXIST) continue;
            fail("Could not create the temporary file", path_, errno);
        }
        stream_ = openStream(fd);
        if (stream_ == nullptr) {
            // Saved first, since closing and removing may change errno. The destructor does not
            // run when a constructor throws, so both must happen here.
            const int error = errno;
            closeDescriptor(fd);
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
            fail("Could not open the temporary file", path_, error);
        }
        return;
    }
    fail("Could not create the temporary file", path_, EEXIST);
}

FtpTempFile::~FtpTempFile() {
    // Closed before the removal, because Windows refuses to delete a file that is open this way.
    // The stream owns the descriptor, so this closes both.
    std::fclose(stream_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void FtpTempFile::write(std::span<const std::uint8_t> bytes) {
    // The flush puts the bytes in the file itself, where a reader that opens it by path finds them
    // too.
    if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) ||
        std::fflush(stream_) != 0) {
        fail("Could not write the temporary file", path_, errno);
    }
    rewind();
}

void FtpTempFile::append(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
        fail("Could not write the temporary file", path_, errno);
    }
}

// With 100 bytes written, writing 16 at offset 0 replaces bytes 0 to 15, and the final seek puts
// the next append at 100 instead of 16.
void FtpTempFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (!seekTo(stream_, offset) ||
        std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size() ||
        !seekTo(stream_, 0, SEEK_END)) {
        fail("Could not write the temporary file", path_, errno);
    }
}

void FtpTempFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (!seekTo(stream_, offset)) fail("Could not read the temporary file", path_, errno);
    // A short count means an error or the end of the file, and ferror tells which: 4 bytes asked
    // at offset 8 of a 10-byte file yield 2 and end in the exception below.
    if (std::fread(out.data(), 1, out.size(), stream_) != out.size()) {
        if (std::ferror(stream_)) fail("Could not read the temporary file", path_, errno);
        throw StorageError("The downloaded item ended early");
    }
}

std::uint64_t FtpTempFile::size() {
    // The system's size leaves out bytes still in the stdio buffer, so they are flushed first.
    if (std::fflush(stream_) != 0) fail("Could not read the temporary file", path_, errno);
    const auto size = sizeOf(stream_);
    if (size < 0) fail("Could not read the temporary file", path_, errno);
    return static_cast<std::uint64_t>(size);
}

Bytes FtpTempFile::readAll() {
    const auto length = size();
    rewind();
    Bytes content(static_cast<std::size_t>(length));
    if (!content.empty() &&
        std::fread(content.data(), 1, content.size(), stream_) != content.size()) {
        fail("Could not read the temporary file", path_, errno);
    }
    return content;
}

void FtpTempFile::rewind() {
    // Uses fseek because std::rewind reports no failure.
    if (std::fseek(stream_, 0, SEEK_SET) != 0)
        fail("Could not rewind the temporary file", path_, errno);
}

}  // namespace quillvex
