#pragma once

#include <chrono>

#include "store/ftp/FtpSettings.h"

namespace quillvex {

/// Whether the server can be reached, accepts the login and lets the user walk to the vault
/// directory (missing directories are made on the way, as a vault's first use would). Any
/// failure, bad settings included, gives false; nothing is thrown.
bool testFtpConnection(const FtpSettings& settings,
                       std::chrono::seconds timeout = std::chrono::seconds(10));

}  // namespace quillvex
