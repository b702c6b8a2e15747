#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quillvex {

/// One file of the vault index: which blob holds its sealed content, how long the plaintext
/// is and when it was last written. Stored as {"uuid", "size", "lastModified"} in that order.
struct FileEntry {
    /// Name of the blob "data/" + uuid: a canonical lower-case UUID (checked on load, so it
    /// can never name anything outside "data").
    std::string uuid;
    /// Byte length of the plaintext; an index entry without "size" reads as 0.
    std::uint64_t size = 0;
    /// ISO 8601 UTC text as stored, e.g. "2024-05-01T12:30:00.123456Z"; none when the stored
    /// entry had no "lastModified" (it is then written back without one).
    std::optional<std::string> lastModified;
    /// The device or profile that wrote this content, when known ("writer", stored after the
    /// others; earlier versions skip it): conflict copies name it.
    std::optional<std::string> writer;

    /// The time of lastModified; the current time when it is missing or unreadable.
    std::chrono::system_clock::time_point modifiedTime() const;

    bool operator==(const FileEntry&) const = default;
};

}  // namespace quillvex
