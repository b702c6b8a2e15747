/*
 * Puts new content in a temporary file next to the target and swaps it in by rename. The
 * constructor opens that file, write() may then run repeatedly, and a single commit() finishes. A
 * descriptor of -1 marks the object as spent, so a later write() or commit() throws
 * std::logic_error. The destructor removes the temporary file when commit() did not get past the
 * rename.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "platform/ErrnoFailure.h"

namespace quillvex {
namespace {

constexpr std::string_view kTemporaryMarker = ".tmp-";
constexpr std::size_t kSuffixLength = 6;

std::filesystem::path folderOf(const std::filesystem::path& target) {
    auto folder = target.parent_path();
    // A bare name such as "a.txt" has an empty parent path, which here means the current folder.
    return folder.empty() ? std::filesystem::path(".") : folder;
}

/// Opens a new temporary file beside `target`; the random suffix keeps concurrent writers of
/// the same target apart.
int createTemporary(FileOperations& files, std::filesystem::path& temporary,
                    const std::filesystem::path& target, AtomicFileMode mode) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> letter(0, 35);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "." + target.filename().string() + std::string(kTemporaryMarker);
        for (std::size_t i = 0; i < kSuffixLength; ++i) name += kLetters[letter(random)];
        temporary = folderOf(target) / name;
        const int fd = files.createNew(temporary, mode);
        // Only a name that is already taken is worth another draw; any other failure returns at
        // once, with errno still describing it for the constructor's error.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, AtomicFileMode mode, FileOperations& files)
    : files_(files), target_(std::move(target)) {
    fd_ = createTemporary(files_, temporary_, target_, mode);
    if (fd_ < 0) {
        temporary_.clear();
        throw errnoFailure("Cannot create a temporary file for", target_);
    }
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) files_.close(fd_);
    if (!committed_ && !temporary_.empty()) {
        std::error_code ignored;  // best effort while unwinding: the original error matters
        files_.remove(temporary_, ignored);
    }
}

void AtomicFile::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) throw std::logic_error("AtomicFile written after commit");
    writeFully(files_, fd_, bytes, target_);
}

void AtomicFile::commit() {
    if (fd_ < 0) throw std::logic_error("AtomicFile committed twice");
    files_.syncData(fd_);
    // The descriptor is given up before the result of close is known, so the destructor cannot
    // close the same number twice; it still removes the temporary file.
    const int fd = std::exchange(fd_, -1);
    if (files_.close(fd) != 0) throw errnoFailure("Cannot write", target_);
    files_.rename(temporary_, target_);
    // Set before the folder flush: should that throw, the target is already replaced and no
    // temporary file is left to remove.
    committed_ = true;
    files_.syncFolder(folderOf(target_));
}

bool AtomicFile::isTemporaryName(std::string_view name) {
    if (name.size() < 1 + kTemporaryMarker.size() + kSuffixLength || name.front() != '.') {
        return false;
    }
    // Counted from the end, as the target's name varies in length: ".a.tmp-x1y2z3" has 13
    // characters, so the marker must start at 13 - 6 - 5 = 2. The length check above keeps this
    // from wrapping below zero.
    const std::size_t marker = name.size() - kSuffixLength - kTemporaryMarker.size();
    return name.compare(marker, kTemporaryMarker.size(), kTemporaryMarker) == 0;
}

void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                         AtomicFileMode mode, FileOperations& files) {
    AtomicFile file(target, mode, files);
    file.write(content);
    file.commit();
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view content,
                         AtomicFileMode mode) {
    writeFileAtomically(
        target, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}, mode);
}

void createOwnerOnlyFolder(const std::filesystem::path& folder) {
    if (folder.empty() || std::filesystem::exists(folder)) return;
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

}  // namespace quillvex
