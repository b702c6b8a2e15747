#pragma once

#include <cstdint>
#include <string>

#include "crypto/SecureBytes.h"

namespace quillvex {

/// Where an FTP vault lives and how to log in there. The password sits in a wiping buffer
/// so it leaves no copy behind when the settings are dropped.
struct FtpSettings {
    static constexpr std::uint16_t kDefaultPort = 21;

    std::string host;
    int port = kDefaultPort;
    std::string username;
    SecureBytes password;
    /// The vault directory, relative to where the login places the user ("/" = there).
    std::string remotePath;
};

}  // namespace quillvex
