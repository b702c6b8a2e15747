#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/SecretString.h"
#include "crypto/SecureBytes.h"
#include "platform/DriveMounter.h"

namespace quillvex {

/// What became of the files a drive that went away still held.
struct HeldWritesOutcome {
    std::size_t saved = 0;
    /// Paths inside the drive of those that could not be stored.
    std::vector<std::string> lost;
};

/// Serving and mounting an unlocked vault: the WebDAV server over the profile's storage,
/// and the drive on top of it. `VaultService` drives it; the implementation reads the vault
/// profile from the preferences at each call.
class MountService {
public:
    using Clock = std::chrono::system_clock;

    virtual ~MountService() = default;

    /// Starts the server for the profile's vault with `masterKey`, then mounts the drive.
    /// Throws "WINFSP_MISSING" (within its text) when the drive cannot be mounted on this
    /// machine, or the error of a failed start; the server is stopped again before either.
    virtual void mountVault(const SecureBytes& masterKey) = 0;
    /// Returns once every write the drive holds has reached the vault, telling `progress` how
    /// many files wait; throws UnsavedWritesError naming the files when they cannot be
    /// stored. The drive stays mounted either way.
    virtual void saveWrites(const SaveProgress& progress) = 0;
    /// Stops the server first, so that nothing more reaches the vault, then unmounts the drive
    /// at once: writes it still holds are dropped with its cache. Never throws.
    virtual void unmountVault() noexcept = 0;
    /// What the last mount has to tell the user, handed out once; none otherwise.
    virtual std::optional<std::string> takeMountNotice() { return std::nullopt; }
    /// Whether the drive went away without an unmount while the server kept running.
    virtual bool isDriveLost() = 0;
    /// For a drive that went away: stores into the vault (whose key is still held) the files
    /// it had taken but not handed to the server, which unmountVault() would drop. Never
    /// throws; nothing where the drive keeps no cache.
    virtual HeldWritesOutcome saveHeldWrites() noexcept { return {}; }
    /// The port of the running server, none when it is not running.
    virtual std::optional<std::uint16_t> serverPort() const = 0;
    /// The running server's address with its login, as WebDAV clients take it
    /// ("http://quillvex:PASSWORD@127.0.0.1:PORT/"); empty when it is not running. A secret:
    /// shown to the user on request, never logged.
    virtual SecretString serverAddress() const = 0;
    /// Time of the last file request served, none before the first.
    virtual std::optional<Clock::time_point> lastActivity() const = 0;
};

}  // namespace quillvex
