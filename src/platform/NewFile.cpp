/*
 * Creates or extends files through FileOperations and flushes them before reporting success. A
 * NewFile is filled with write and writeAt and then closed by commit; until commit has succeeded,
 * the destructor deletes the file. writeNewFile runs that sequence for one buffer, while
 * appendToFile works on an existing file and leaves it in place on failure.
 */
#include "platform/NewFile.h"

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "platform/ErrnoFailure.h"

namespace quillvex {

void writeFully(FileOperations& files, int fd, std::span<const std::uint8_t> bytes,
                const std::filesystem::path& target) {
    while (!bytes.empty()) {
        const long written = files.write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw errnoFailure("Cannot write", target);
        }
        // A call may take only part of the data: after 4 of 10 bytes the span keeps the last 6,
        // and the next call goes on at the file's position.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

NewFile::NewFile(std::filesystem::path target, AtomicFileMode mode, FileOperations& files)
    : files_(files), target_(std::move(target)) {
    fd_ = files_.createNew(target_, mode);
    // Throwing here skips the destructor, so a file that already had this name is not removed.
    if (fd_ < 0) throw errnoFailure("Cannot create", target_);
}

NewFile::~NewFile() {
    if (committed_) return;
    // After a failed close in commit, fd_ is already -1 and only the removal is left to do.
    if (fd_ >= 0) files_.close(fd_);
    std::error_code ignored;  // best effort while unwinding: the original error matters
    files_.remove(target_, ignored);
}

void NewFile::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) throw std::logic_error("The new file is closed");
    writeFully(files_, fd_, bytes, target_);
}

void NewFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) throw std::logic_error("The new file is closed");
    while (!bytes.empty()) {
        const long written = files_.writeAt(fd_, offset, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw errnoFailure("Cannot write", target_);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        // The file's position plays no part here, so the offset must advance with the span: 3 of 5
        // bytes written at 8 leaves 2 for offset 11.
        offset += static_cast<std::uint64_t>(written);
    }
}

void NewFile::commit() {
    if (fd_ < 0) throw std::logic_error("The new file is closed");
    files_.syncData(fd_);
    // fd_ is cleared before the result is known, so a failed close is not repeated by the
    // destructor on a number that may since belong to another file.
    if (files_.close(std::exchange(fd_, -1)) != 0) throw errnoFailure("Cannot write", target_);
    committed_ = true;
}

void writeNewFile(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                  AtomicFileMode mode, FileOperations& files) {
    NewFile file(target, mode, files);
    file.write(content);
    file.commit();
}

void appendToFile(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                  FileOperations& files) {
    const int fd = files.openToAppend(target);
    if (fd < 0) throw errnoFailure("Cannot open", target);
    try {
        writeFully(files, fd, content, target);
        files.syncData(fd);
    } catch (...) {
        files.close(fd);
        throw;
    }
    // This close stays outside the try block, as its failure would otherwise close the descriptor
    // twice.
    if (files.close(fd) != 0) throw errnoFailure("Cannot write", target);
}

}  // namespace quillvex
