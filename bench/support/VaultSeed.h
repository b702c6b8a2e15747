// Fills an empty vault with the index of a large one without storing its files one by one:
// the benchmarks measure what a vault's size costs, not how long it took to fill. Not part of
// the application.

#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "crypto/CryptoEngine.h"
#include "crypto/SecureBytes.h"
#include "store/VaultLayout.h"
#include "store/backend/StorageBackend.h"
#include "store/index/Uuid.h"
#include "store/index/VaultIndex.h"
#include "store/index/VaultIndexCodec.h"

namespace quillvex::bench {

/// Stores, under `key`, an index of `count` files of 4 KiB in 100 folders below "/seed". With
/// a `blobFolder` (the vault's data folder on local storage), each file also gets a sealed
/// blob there, written without flushing; without one only the index is stored.
inline void seedVault(std::size_t count, StorageBackend& backend, const SecureBytes& key,
                      const std::optional<std::filesystem::path>& blobFolder) {
    CryptoEngine crypto;
    VaultIndex index;
    const std::string content(4096, 's');
    const Bytes sealed = crypto.seal(content, key);
    backend.prepare();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string folder = "/seed/folder " + std::to_string(i % 100);
        index.addDirectory("/seed");
        index.addDirectory(folder);
        const std::string uuid = Uuid::random(crypto);
        index.putFile(folder + "/file " + std::to_string(i) + ".bin",
                      {uuid, content.size(), "2024-05-01T12:30:00.123Z"});
        if (blobFolder) {
            std::ofstream(*blobFolder / uuid, std::ios::binary)
                .write(reinterpret_cast<const char*>(sealed.data()),
                       static_cast<std::streamsize>(sealed.size()));
        }
    }
    const std::string text = VaultIndexCodec::encode(index);
    backend.write(vaultlayout::kIndexName, crypto.seal(text, key));
}

}  // namespace quillvex::bench
