#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/FileOperations.h"

namespace quillvex {

/// A file that must not exist yet (one with a fresh random name, which nothing refers to),
/// written in pieces straight under its name. commit() flushes its content; its folder entry
/// is left to a later flush of the folder, so many such files share one folder flush and a
/// crash before that can only lose a file nothing referred to yet. Unless committed, the file
/// is removed when the object goes away.
///
/// Every change goes through `files`, which must outlive the object.
class NewFile {
  public:
    /// Throws std::system_error when the name is taken or the file cannot be made.
    NewFile(std::filesystem::path target, AtomicFileMode mode = AtomicFileMode::kDefault,
            FileOperations& files = systemFileOperations());
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    /// Appends at the end.
    void write(std::span<const std::uint8_t> bytes);
    /// Overwrites bytes written before, from `offset` on.
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    /// Flushes the content and closes the file, which then stays.
    void commit();

  private:
    FileOperations& files_;
    std::filesystem::path target_;
    int fd_ = -1;
    bool committed_ = false;
};

/// Writes `bytes` at the file's position, however many calls that takes; throws
/// std::system_error naming `target`.
void writeFully(FileOperations& files, int fd, std::span<const std::uint8_t> bytes,
                const std::filesystem::path& target);

/// A NewFile written from one buffer and committed.
void writeNewFile(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                  AtomicFileMode mode = AtomicFileMode::kDefault,
                  FileOperations& files = systemFileOperations());

/// Adds `content` at the end of an existing file and flushes it; throws when the file is
/// absent. A crash or failure part way may leave the first part of `content` behind, so the
/// file's format must tell a torn end from a whole one.
void appendToFile(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                  FileOperations& files = systemFileOperations());

}  // namespace quillvex
