#pragma once

#include <cstdint>
#include <span>

namespace quillvex {

/// A new item written in pieces (StorageBackend::createStreaming). Nothing of it is visible
/// under its name as a complete item before finish(); dropped unfinished, it is removed.
class BlobWriter {
  public:
    virtual ~BlobWriter() = default;

    /// Appends at the end.
    virtual void append(std::span<const std::uint8_t> bytes) = 0;
    /// Overwrites bytes appended before, from `offset` on (a header known only at the end).
    virtual void overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    /// Completes the item with the guarantees of StorageBackend::create.
    virtual void finish() = 0;
};

}  // namespace quillvex
