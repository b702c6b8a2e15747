#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillvex {

/// What the checking pass over single-box files (the format of earlier versions) learned in
/// this unlock: for each file whose tag matched, a keyed digest (CiphertextDigest) of each
/// kBlock bytes of its ciphertext. A file never changes under its uuid, so a later range of it
/// is checked against the digests of the blocks it touches instead of the tag over the whole
/// file. Thread-safe; forgotten with the session at the lock.
class CheckedBoxes {
  public:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    /// Digests kept at most (16 bytes each): 1 TiB of files. Past it everything is forgotten,
    /// and files are checked whole again.
    static constexpr std::size_t kMaxBlocks = std::size_t{1} << 20;
    using Digests = std::vector<std::array<std::uint8_t, 16>>;

    /// The digests of the blob `uuid`, if its tag was checked in this unlock.
    std::shared_ptr<const Digests> find(const std::string& uuid) const {
        std::lock_guard lock(mutex_);
        const auto it = boxes_.find(uuid);
        return it == boxes_.end() ? nullptr : it->second;
    }
    void remember(const std::string& uuid, std::shared_ptr<const Digests> digests) {
        std::lock_guard lock(mutex_);
        if (blocks_ + digests->size() > kMaxBlocks) {
            boxes_.clear();
            blocks_ = 0;
        }
        blocks_ += digests->size();
        boxes_[uuid] = std::move(digests);
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Digests>> boxes_;
    std::size_t blocks_ = 0;
};

}  // namespace quillvex
