#pragma once

#include <cstdint>
#include <span>

namespace quillvex {

/// An item opened for reading in pieces (StorageBackend::openIfPresent), so a large one is
/// never held whole in memory.
class BlobReader {
  public:
    virtual ~BlobReader() = default;

    /// The item's length when it was opened.
    virtual std::uint64_t size() const = 0;
    /// Fills `out` with the bytes from `offset` on; throws StorageError when the item ends
    /// before `out` is full.
    virtual void readAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

}  // namespace quillvex
