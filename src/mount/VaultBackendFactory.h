#pragma once

#include <memory>

#include "profile/PreferencesStore.h"
#include "store/backend/StorageBackend.h"

namespace quillvex {

/// The storage of the vault that the profile describes.
class VaultBackendFactory {
  public:
    /// An FTP backend from the five FTP keys when `vault_storage_type` is "ftp"; otherwise a
    /// local backend on `vault_path`. Throws when the FTP port is not a port number.
    static std::shared_ptr<StorageBackend> fromProfile(const PreferencesStore& preferences);
};

}  // namespace quillvex
