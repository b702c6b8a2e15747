#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillvex {

/// A file that the program reads whole was refused before any of it was read: it is not a
/// regular file, or it is larger than such a file may be.
class UnfitFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Reads the files that anyone with access to a folder could replace (vault.json, the
/// preferences, a vault's index): a FIFO would hold the reader for ever, a device such as
/// /dev/zero never ends, and a huge file would take the memory. Such a file is refused at
/// once with UnfitFileError, before it is read; a link is followed to what it names.
class BoundedFile {
  public:
    /// The whole content; none when nothing is at `path`. Throws UnfitFileError ("PATH is not
    /// a regular file", "PATH is larger than N bytes") and std::system_error when the file
    /// cannot be opened or read.
    static std::optional<std::string> read(const std::filesystem::path& path, std::uint64_t limit);
};

}  // namespace quillvex
