/*
 * Turns a profile's FTP preferences into one settings object. The port is checked first, so a bad
 * one throws before the host, user name or password is read.
 */
#include "vault/ProfileFtpSettings.h"

#include <openssl/crypto.h>

#include <stdexcept>
#include <string>

namespace quillvex {

FtpSettings profileFtpSettings(const PreferencesStore& preferences) {
    const auto port = preferences.ftpPort();
    if (port < 1 || port > 65535) {
        throw std::runtime_error("Invalid FTP port: " + std::to_string(port));
    }
    FtpSettings settings;
    settings.host = preferences.ftpHost();
    // Lossless, since the range check above has left only 1 to 65535.
    settings.port = static_cast<int>(port);
    settings.username = preferences.ftpUsername();
    std::string password = preferences.ftpPassword();
    settings.password = SecureBytes(password);
    OPENSSL_cleanse(password.data(), password.size());  // no clear copy left in freed memory
    settings.remotePath = preferences.ftpRemotePath();
    return settings;
}

}  // namespace quillvex
