#include "store/mount/VaultBackendFactory.h"

#include <openssl/crypto.h>

#include <stdexcept>
#include <string>

#include "store/FtpStorageBackend.h"
#include "store/LocalStorageBackend.h"

namespace quillvex {

std::shared_ptr<StorageBackend> VaultBackendFactory::fromProfile(
    const PreferencesStore& preferences) {
    if (preferences.vaultStorageType() != "ftp") {
        return std::make_shared<LocalStorageBackend>(preferences.vaultPath());
    }
    const auto port = preferences.ftpPort();
    if (port < 1 || port > 65535) {
        throw std::runtime_error("Invalid FTP port: " + std::to_string(port));
    }
    FtpSettings settings;
    settings.host = preferences.ftpHost();
    settings.port = static_cast<int>(port);
    settings.username = preferences.ftpUsername();
    std::string password = preferences.ftpPassword();
    settings.password = SecureBytes(password);
    OPENSSL_cleanse(password.data(), password.size());  // no clear copy left in freed memory
    settings.remotePath = preferences.ftpRemotePath();
    return std::make_shared<FtpStorageBackend>(std::move(settings));
}

}  // namespace quillvex
