#pragma once

#include <filesystem>
#include <memory>

#include "controller/VaultController.h"
#include "crypto/CryptoEngine.h"
#include "mount/VaultMounter.h"
#include "platform/DriveMounter.h"
#include "platform/NativeHost.h"
#include "profile/PreferencesStore.h"
#include "store/VaultStore.h"
#include "store/dav/VaultDavServer.h"
#include "vault/VaultService.h"

namespace quillvex::cli {

/// The long-lived objects of the application, built once for a command-line run exactly as
/// the desktop application builds them. With `serveOnly` the vault is served over WebDAV but
/// no drive is mounted; with `verbose` the server prints a line per file request.
class CliServices {
public:
  CliServices(const std::filesystem::path& configDirectory, bool serveOnly, bool verbose = false);
  ~CliServices();

  PreferencesStore& preferences() { return *preferences_; }
  std::shared_ptr<PreferencesStore> sharedPreferences() { return preferences_; }
  std::shared_ptr<NativeHost> nativeHost() { return nativeHost_; }
  CryptoEngine& crypto() { return crypto_; }
  VaultService& service() { return *service_; }
  VaultController& controller() { return *controller_; }
  VaultMounter& mounter() { return *mounter_; }
  /// Where the drive of the profile shows up once mounted; none when only serving.
  std::optional<std::filesystem::path> mountLocation();
  bool verbose() const { return verbose_; }

private:
    std::shared_ptr<PreferencesStore> preferences_;
    CryptoEngine crypto_;
    std::shared_ptr<NativeHost> nativeHost_;
    VaultStore store_;
    std::unique_ptr<VaultDavServer> server_;
    std::shared_ptr<DriveMounter> drives_;
    std::shared_ptr<VaultMounter> mounter_;
    std::unique_ptr<VaultService> service_;
    std::unique_ptr<VaultController> controller_;
    bool verbose_;
};

}  // namespace quillvex::cli
