#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "vault/crypto/BlobSealer.h"

namespace quillvex {

class VaultStore;

/// The content of a file being uploaded, sealed piece by piece as it arrives so a large
/// upload never sits whole in memory as plaintext. Made by VaultStore::beginWrite for the
/// vault attached at that moment and stored by VaultStore::finishWrite, which refuses it if
/// that vault was detached in between.
class PendingBlob {
  public:
    PendingBlob(BlobSealer sealer, std::weak_ptr<const void> vault)
        : sealer_(std::move(sealer)), vault_(std::move(vault)) {}

    void append(std::span<const std::uint8_t> bytes) { sealer_.append(bytes); }
    std::uint64_t size() const { return sealer_.plaintextLength(); }

  private:
    friend class VaultStore;
    BlobSealer sealer_;
    std::weak_ptr<const void> vault_;
};

}  // namespace quillvex
