/*
 * Picks the vault's storage by an exact comparison with "ftp"; any other value, an empty one
 * included, gives the local backend on the vault path.
 */
#include "mount/VaultBackendFactory.h"

#include "store/backend/LocalStorageBackend.h"
#include "store/ftp/FtpStorageBackend.h"
#include "vault/ProfileFtpSettings.h"

namespace quillvex {

std::shared_ptr<StorageBackend> VaultBackendFactory::fromProfile(
    const PreferencesStore& preferences) {
    if (preferences.vaultStorageType() != "ftp") {
        return std::make_shared<LocalStorageBackend>(preferences.vaultPath());
    }
    return std::make_shared<FtpStorageBackend>(profileFtpSettings(preferences));
}

}  // namespace quillvex
