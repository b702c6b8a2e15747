#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "crypto/Bytes.h"

namespace quillvex {

/// A local file that carries one FTP transfer. It is created new (never an existing file or
/// a planted link), readable and writable by the owner only, under a name that starts with
/// the given stem and ends with the given suffix, with a random part between them. It is
/// closed and deleted when the object goes away, whether the transfer worked or not.
class FtpTempFile {
  public:
    FtpTempFile(const std::filesystem::path& folder, const std::string& stem,
                const std::string& suffix = {});
    ~FtpTempFile();
    FtpTempFile(const FtpTempFile&) = delete;
    FtpTempFile& operator=(const FtpTempFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::FILE* stream() { return stream_; }

    /// Writes all bytes, flushes them and goes back to the start for reading.
    void write(std::span<const std::uint8_t> bytes);
    /// Appends at the end without going back to the start.
    void append(std::span<const std::uint8_t> bytes);
    /// Overwrites bytes written before, from `offset` on; the position stays at the end.
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    /// Fills `out` from `offset` on; throws StorageError when the file ends before.
    void readAt(std::uint64_t offset, std::span<std::uint8_t> out);
    /// The length of the content.
    std::uint64_t size();
    /// The whole content, from the start.
    Bytes readAll();
    /// Goes back to the start (for another transfer of the same content).
    void rewind();

  private:
    std::filesystem::path path_;
    std::FILE* stream_ = nullptr;
};

}  // namespace quillvex
