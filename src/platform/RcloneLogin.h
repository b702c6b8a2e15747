#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/SecretString.h"
#include "platform/ProcessRunner.h"

namespace quillvex {

/// Where the drive's WebDAV server answers and the login it asks for. The address is always
/// the numeric 127.0.0.1 where the server listens: "localhost" may lead rclone to ::1, where
/// any other local user can listen on the same port.
struct DriveServer {
    std::uint16_t port = 0;
    std::string user;
    SecretString password;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

/// Hands rclone the login of its WebDAV remote through its environment, never its command
/// line, which every user of the machine can read.
class RcloneLogin {
  public:
    /// Adds RCLONE_WEBDAV_USER and RCLONE_WEBDAV_PASS (in rclone's obscured form) to the
    /// environment of `command`.
    static void addTo(ProcessCommand& command, const DriveServer& server);
    /// `password` in the form rclone takes a password from its options and environment:
    /// AES-256-CTR under rclone's published fixed key with a random IV, IV and cipher text in
    /// unpadded base64url. A transport encoding, not protection: what guards it is that only
    /// the user can read the process's environment.
    static SecretString obscure(std::string_view password);
};

}  // namespace quillvex
