#include "store/mount/VaultBackendFactory.h"

#include "store/FtpStorageBackend.h"
#include "store/LocalStorageBackend.h"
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
