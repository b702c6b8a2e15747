#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "crypto/BlobSealer.h"
#include "crypto/Bytes.h"
#include "crypto/SecureBytes.h"
#include "store/ByteRange.h"
#include "store/CheckedBoxReader.h"
#include "store/ChunkedBlobReader.h"
#include "store/PathClaims.h"
#include "store/VaultOpenToken.h"
#include "store/backend/BlobReader.h"

namespace quillvex {

class VaultStore;

/// A stored file opened for reading in pieces, so a file of any size is served in a fixed
/// amount of memory; the whole file, or one run of its bytes.
///
/// A chunked blob (docs/blob-format.md) is read chunk by chunk: only the chunks the run
/// touches are read and opened, each checked as it is; VaultStore::openFile first opens the
/// run's first chunk and the blob's last one, so a damaged start, or a file cut or extended,
/// fails before anything is handed out. A chunk that does not open ends the read with an
/// error and nothing of it.
///
/// A single sealed box (the format of earlier versions) can only be checked whole:
/// VaultStore::openFile hands it out only after a first pass over the whole blob has checked
/// its tag; read() then decrypts
/// a second pass, holding the path's claim so no write of the store replaces the content
/// meanwhile. The second pass checks again before it hands out the last piece: a blob changed
/// behind the store's back ends the read with an error instead of wrong bytes that look
/// complete.
///
/// For the whole file that second check is the tag itself. For a run of bytes it is a keyed
/// digest of the run's ciphertext, taken in the first pass too: bytes that digest the same
/// both times are the bytes the tag vouched for, so the second pass reads only the run (GCM is
/// counter mode underneath, so decryption can start at the run's block).
///
/// The first pass also takes a digest of each block of the box's ciphertext (CheckedBoxes):
/// a later open of the same blob in this unlock skips the pass, and reads each block it
/// touches whole, handing out only blocks whose digest matches (CheckedBoxReader).
class FileStream {
  public:
    /// Ciphertext read per step.
    static constexpr std::size_t kChunk = std::size_t{1} << 20;

    FileStream(FileStream&&) noexcept = default;
    FileStream& operator=(FileStream&&) noexcept = default;

    /// Length of the file's plaintext.
    std::uint64_t size() const { return size_; }
    /// False when a range was asked for that holds no byte of the file; nothing is read then.
    bool satisfiable() const { return satisfiable_; }
    /// Where the bytes handed out start in the file, and how many there are.
    std::uint64_t offset() const { return offset_; }
    std::uint64_t length() const { return end_ - offset_; }
    /// Whether it hands out the whole file.
    bool whole() const { return offset_ == 0 && end_ == size_; }
    /// Bytes not read yet.
    std::uint64_t remaining() const { return end_ - position_; }
    /// Decrypts the next bytes into `out` (at most its size); 0 once everything was read.
    /// Throws AuthenticationError when the blob no longer matches what the first pass checked
    /// (nothing of the last piece is handed out then) and StorageError when the vault was
    /// locked meanwhile.
    std::size_t read(std::span<std::uint8_t> out);

  private:
    friend class VaultStore;
    /// `checked`: the block digests of the blob when its tag was checked in this unlock.
    FileStream(std::unique_ptr<BlobReader> reader, const SecureBytes& key, PathClaims::Hold hold,
               VaultOpenToken vault, std::size_t chunk, const std::optional<ByteRange>& range,
               std::shared_ptr<const CheckedBoxes::Digests> checked);
    /// After a checking pass of a single box: its block digests, to be remembered.
    std::shared_ptr<const CheckedBoxes::Digests> learned() const { return learned_; }
    /// The first pass: checks the tag over the whole blob (a single box), or opens the run's
    /// first chunk and the last one (a chunked blob), releasing nothing.
    void verify();
    void requireVault() const;
    /// Whether the second pass read what the first one checked; called at the last piece.
    bool secondPassMatches();

    std::unique_ptr<BlobReader> reader_;
    std::optional<ChunkedBlobReader> chunked_;    // a chunked blob; the rest is for a single box
    std::optional<CheckedBoxReader> checkedBox_;  // a box checked before in this unlock
    std::unique_ptr<BoxBlockDigester> digester_;  // the first pass's block digests
    std::shared_ptr<const CheckedBoxes::Digests> learned_;
    Bytes header_;
    std::unique_ptr<BlobTagCheck> checker_;  // the first pass
    std::unique_ptr<BlobOpener> opener_;     // the second
    // A run of bytes: its digest as the first pass saw it, and as the second one reads it.
    std::unique_ptr<CiphertextDigest> firstDigest_;
    std::unique_ptr<CiphertextDigest> secondDigest_;
    std::array<std::uint8_t, 16> checkedDigest_{};
    PathClaims::Hold hold_;
    VaultOpenToken vault_;
    std::size_t chunk_;
    std::uint64_t size_ = 0;
    bool satisfiable_ = true;
    std::uint64_t offset_ = 0;
    std::uint64_t end_ = 0;
    std::uint64_t position_ = 0;
};

}  // namespace quillvex
