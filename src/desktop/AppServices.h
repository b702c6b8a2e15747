#pragma once

#include <memory>

#include "crypto/CryptoEngine.h"
#include "mount/VaultMounter.h"
#include "platform/NativeHost.h"
#include "profile/PreferencesStore.h"
#include "shield/QtTaskRunner.h"
#include "shield/RansomwareMonitor.h"
#include "store/VaultStore.h"
#include "store/dav/VaultDavServer.h"
#include "vault/VaultService.h"

namespace quillvex {

/// The long-lived service objects of the desktop application, each made once and kept until
/// the process ends: the cryptography, the vault service with its WebDAV server and mounter,
/// and the idle ransomware monitor, whose steps run on the user-interface event loop.
/// Construct on the user-interface thread.
class AppServices {
  public:
    explicit AppServices(std::shared_ptr<PreferencesStore> preferences);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    PreferencesStore& preferences() { return *preferences_; }
    CryptoEngine& crypto() { return crypto_; }
    VaultService& vaultService() { return *vaultService_; }
    VaultMounter& mounter() { return *mounter_; }
    RansomwareMonitor& monitor() { return *monitor_; }
    TaskRunner& shieldRunner() { return shieldRunner_; }

  private:
    std::shared_ptr<PreferencesStore> preferences_;
    CryptoEngine crypto_;
    std::shared_ptr<NativeHost> nativeHost_;
    VaultStore store_;
    std::unique_ptr<VaultDavServer> server_;
    std::shared_ptr<VaultMounter> mounter_;
    std::unique_ptr<VaultService> vaultService_;
    QtTaskRunner shieldRunner_;
    std::unique_ptr<RansomwareMonitor> monitor_;
};

}  // namespace quillvex
