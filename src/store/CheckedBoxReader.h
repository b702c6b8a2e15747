#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "crypto/BlobSealer.h"
#include "crypto/Bytes.h"
#include "crypto/SecureBytes.h"
#include "store/CheckedBoxes.h"
#include "store/backend/BlobReader.h"

namespace quillvex {

/// Takes the digests of a single box's blocks (CheckedBoxes::kBlock bytes of ciphertext each)
/// while the checking pass reads its ciphertext in order, in pieces of any length.
class BoxBlockDigester {
  public:
    /// `header` is the box's first 28 bytes (nonce and tag).
    BoxBlockDigester(const SecureBytes& key, std::span<const std::uint8_t> header);
    void update(std::span<const std::uint8_t> ciphertext);
    /// The digests of every block hashed; the last may be short.
    std::shared_ptr<const CheckedBoxes::Digests> finish();

  private:
    CiphertextDigest digest_;
    std::shared_ptr<CheckedBoxes::Digests> digests_ = std::make_shared<CheckedBoxes::Digests>();
};

/// Reads runs of plaintext of a single box whose tag was checked earlier in this unlock,
/// without checking it whole again: each block a run touches is read whole and hashed, and
/// only a block whose digest is the one the checked pass took is decrypted and handed out.
class CheckedBoxReader {
  public:
    /// The number of blocks of a box of `plaintextSize` bytes.
    static std::uint64_t blockCount(std::uint64_t plaintextSize) {
        return (plaintextSize + CheckedBoxes::kBlock - 1) / CheckedBoxes::kBlock;
    }

    /// Reads `reader`'s box, which it does not own; `digests` has blockCount() entries.
    CheckedBoxReader(BlobReader& reader, const SecureBytes& key,
                     std::span<const std::uint8_t> header,
                     std::shared_ptr<const CheckedBoxes::Digests> digests);
    ~CheckedBoxReader();
    CheckedBoxReader(CheckedBoxReader&&) noexcept = default;
    CheckedBoxReader& operator=(CheckedBoxReader&&) noexcept = default;

    /// Fills `out` with the plaintext from `offset` on (within the file). Throws
    /// AuthenticationError when a block it touches is not what was checked; `out` is wiped
    /// then.
    void read(std::uint64_t offset, std::span<std::uint8_t> out);

  private:
    void load(std::uint64_t block);

    BlobReader* reader_;
    std::uint64_t size_;
    CiphertextDigest digest_;
    BlobOpener opener_;
    std::shared_ptr<const CheckedBoxes::Digests> digests_;
    Bytes plain_;  // the block loaded last, decrypted
    std::uint64_t loaded_ = ~std::uint64_t{0};
};

}  // namespace quillvex
