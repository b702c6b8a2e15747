#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "store/VaultIndex.h"
#include "vault/crypto/Bytes.h"
#include "vault/crypto/CryptoEngine.h"
#include "vault/crypto/SecureBytes.h"

namespace quillvex::vaultlayout {

/// The sealed index of the vault, in its root.
inline constexpr const char* kIndexName = "metadata.json.enc";
/// The folder of the sealed blobs, one per file content, each named by a canonical uuid.
inline constexpr const char* kDataFolder = "data";
/// How old an unreferenced blob or a leftover must be before anything deletes it: a blob
/// younger than this may belong to a write under way on another device, whose index is not
/// stored yet.
inline constexpr std::chrono::hours kSafetyAge{24};

inline std::string blobName(std::string_view uuid) {
    return std::string(kDataFolder) + "/" + std::string(uuid);
}

/// Opens and decodes a sealed index; throws when the key does not open it or its text is not
/// an index.
VaultIndex openIndex(const CryptoEngine& crypto, std::span<const std::uint8_t> sealed,
                     const SecureBytes& key);

}  // namespace quillvex::vaultlayout
