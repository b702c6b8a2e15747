#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "mount/MountServer.h"
#include "platform/DriveMounter.h"
#include "platform/NativeHost.h"
#include "profile/PreferencesStore.h"
#include "store/backend/StorageBackend.h"
#include "store/dav/VaultDavServer.h"
#include "vault/MountService.h"

namespace quillvex {

/// Serving and mounting the vault of the profile: the WebDAV server over the profile's
/// storage, then the platform's drive mounter on top of it.
///
/// Mount and unmount take turns: an unmount that arrives during a mount waits for it, so
/// the drive ends up in the state of the later call.
class VaultMounter : public MountService {
  public:
    /// The text of the error that a missing file-system driver raises.
    static constexpr const char* kWinFspMissing = "WINFSP_MISSING";

    using BackendFactory =
        std::function<std::shared_ptr<StorageBackend>(const PreferencesStore& preferences)>;

    VaultMounter(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<MountServer> server,
                 std::shared_ptr<DriveMounter> mounter, std::shared_ptr<NativeHost> host,
                 BackendFactory backends);

    /// The application's wiring: `server` (which outlives the mounter) with the platform's
    /// process runner and drive mounter, and the storage the profile names.
    static std::shared_ptr<VaultMounter> forApplication(
        std::shared_ptr<PreferencesStore> preferences, VaultDavServer& server,
        std::shared_ptr<NativeHost> host);

    /// Checks the profile's drive letter, starts the server on the profile's storage (its
    /// errors propagate), and when it runs: raises "WINFSP_MISSING" without the driver,
    /// otherwise mounts the drive and asks the shell to show it. Whatever fails after the
    /// server started stops it again (forgetting the key) before the error propagates.
    void mountVault(const SecureBytes& masterKey) override;
    void saveWrites(const SaveProgress& progress) override;
    /// Stops the server, then unmounts the drive of the profile's letter and asks the shell
    /// to redraw, whatever failed before.
    void unmountVault() noexcept override;
    bool isDriveLost() override;
    std::optional<std::string> takeMountNotice() override;
    HeldWritesOutcome saveHeldWrites() noexcept override;
    std::optional<std::uint16_t> serverPort() const override;
    SecretString serverAddress() const override;
    std::optional<Clock::time_point> lastActivity() const override;

    /// Whether the file-system driver is there (FUSE usable on Linux); false on any failure.
    bool isWinFspInstalled();
    /// The rclone executable, fetched first where the platform does that.
    std::filesystem::path ensureRclone();

  private:
    /// Whether a file still open on the drive holds nothing the vault lacks; one created
    /// empty and not written since is entered as it is.
    bool openFileSaved(const HeldWrite& file) noexcept;
    void refreshShell() noexcept;
    void stopServer() noexcept;

    std::shared_ptr<PreferencesStore> preferences_;
    std::shared_ptr<MountServer> server_;
    std::shared_ptr<DriveMounter> mounter_;
    std::shared_ptr<NativeHost> host_;
    BackendFactory backends_;
    std::mutex mutex_;
    // The letter of the last mount, used to undo it when the profile's letter has become
    // unusable since.
    std::optional<DriveLetter> mountedDrive_;
};

}  // namespace quillvex
