#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "vault/crypto/SecureBytes.h"

namespace quillvex {

/// Serving and mounting an unlocked vault: the WebDAV server over the profile's storage,
/// and the drive on top of it. `VaultService` drives it; the implementation reads the vault
/// profile from the preferences at each call.
class MountService {
public:
    using Clock = std::chrono::system_clock;

    virtual ~MountService() = default;

    /// Starts the server for the profile's vault with `masterKey`, then mounts the drive.
    /// Throws "WINFSP_MISSING" (within its text) when the drive cannot be mounted on this
    /// machine, or the error of a failed start.
    virtual void mountVault(const SecureBytes& masterKey) = 0;
    /// Unmounts the drive and stops the server last. Never throws.
    virtual void unmountVault() noexcept = 0;
    /// The port of the running server, none when it is not running.
    virtual std::optional<std::uint16_t> serverPort() const = 0;
    /// Time of the last file request served, none before the first.
    virtual std::optional<Clock::time_point> lastActivity() const = 0;
};

}  // namespace quillvex
