#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "store/BlobReader.h"
#include "store/PathClaims.h"
#include "vault/crypto/BlobSealer.h"
#include "vault/crypto/Bytes.h"
#include "vault/crypto/SecureBytes.h"

namespace quillvex {

class VaultStore;

/// A stored file opened for reading in pieces, so a file of any size is served in a fixed
/// amount of memory. VaultStore::openFile hands it out only after a first pass over the
/// whole blob has checked its tag; read() then decrypts a second pass, holding the path's
/// claim so no write of the store replaces the content meanwhile. The second pass checks the
/// tag again before it hands out the last piece: a blob changed behind the store's back ends
/// the read with an error instead of wrong bytes that look complete.
class FileStream {
  public:
    /// Ciphertext read per step.
    static constexpr std::size_t kChunk = std::size_t{1} << 20;

    FileStream(FileStream&&) noexcept = default;
    FileStream& operator=(FileStream&&) noexcept = default;

    /// Length of the plaintext.
    std::uint64_t size() const { return size_; }
    /// Bytes not read yet.
    std::uint64_t remaining() const { return size_ - position_; }
    /// Decrypts the next bytes into `out` (at most its size); 0 once everything was read.
    /// Throws AuthenticationError when the blob no longer matches its tag (nothing of the last
    /// piece is handed out then) and StorageError when the vault was locked meanwhile.
    std::size_t read(std::span<std::uint8_t> out);

  private:
    friend class VaultStore;
    FileStream(std::unique_ptr<BlobReader> reader, const SecureBytes& key, PathClaims::Hold hold,
               std::weak_ptr<const void> vault, std::size_t chunk);
    /// The first pass: checks the tag over the whole blob, releasing nothing.
    void verify();
    void requireVault() const;

    std::unique_ptr<BlobReader> reader_;
    Bytes header_;
    std::unique_ptr<BlobTagCheck> checker_;  // the first pass
    std::unique_ptr<BlobOpener> opener_;     // the second
    PathClaims::Hold hold_;
    std::weak_ptr<const void> vault_;
    std::size_t chunk_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
};

}  // namespace quillvex
