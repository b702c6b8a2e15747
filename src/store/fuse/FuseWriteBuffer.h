#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "crypto/Bytes.h"
#include "crypto/SecureBytes.h"

namespace quillvex {

class CryptoEngine;

/// The content of a file open for writing on the drive, until the store takes it: any byte may
/// be written, read back or cut off in any order (databases and editors write at random). The
/// first `memoryLimit` bytes live in wiping memory; blocks beyond live in an unnamed temporary
/// file in `spillFolder`, each sealed (AES-256-GCM) under a key made for this buffer alone and
/// gone with it, so no plaintext ever reaches the disk and nothing is left behind after a
/// crash. Not thread-safe: the open file that owns it serialises its calls.
class FuseWriteBuffer {
  public:
    /// Bytes per block: the unit sealed into the temporary file.
    static constexpr std::size_t kBlock = std::size_t{64} << 10;

    FuseWriteBuffer(const CryptoEngine& crypto, std::filesystem::path spillFolder,
                    std::size_t memoryLimit);
    ~FuseWriteBuffer();
    FuseWriteBuffer(const FuseWriteBuffer&) = delete;
    FuseWriteBuffer& operator=(const FuseWriteBuffer&) = delete;

    std::uint64_t size() const { return size_; }
    /// Writes `bytes` at `offset`; a gap before it reads as zeros. Throws std::system_error
    /// when the temporary file cannot be made or written.
    void write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    /// Copies bytes from `offset` into `out`; returns how many (0 at or past the end).
    /// Throws AuthenticationError when a sealed block no longer opens.
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out);
    /// Cuts the content to `size` bytes, or extends it with zeros.
    void resize(std::uint64_t size);
    /// Hands the whole content to `sink` in order, a block at most at a time.
    void forEachPiece(const std::function<void(std::span<const std::uint8_t>)>& sink);
    /// Whether any block went to the temporary file.
    bool spilled() const { return fd_ >= 0; }

  private:
    /// Block `index` for reading or writing: in memory, or the one spilled block held open.
    std::span<std::uint8_t> block(std::size_t index);
    void openSpilled(std::size_t index);
    void sealOpenBlock();
    void ensureSpillFile();
    std::uint64_t slotOffset(std::size_t index) const;

    const CryptoEngine& crypto_;
    std::filesystem::path spillFolder_;
    std::size_t memoryBlocks_;
    std::uint64_t size_ = 0;
    // Blocks below memoryBlocks_; an empty one was never written and reads as zeros.
    std::vector<SecureBytes> memory_;
    // The temporary file: which of its slots hold a sealed block, and the block held open.
    int fd_ = -1;
    SecureBytes key_;
    std::vector<bool> sealed_;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t openIndex_ = kNone;
    bool openChanged_ = false;
    SecureBytes openBlock_;
    SecureBytes boxBuffer_;
};

}  // namespace quillvex
