/*
 * Builds the services in dependency order, each handed the ones made before it. The store is set
 * up first, the server then gives access to it, the mounter takes that server, and the vault
 * service takes the mounter. Destruction runs against the header's member order, so the server
 * goes before the store and the crypto engine it refers to.
 */
#include "desktop/AppServices.h"

#include <cstdlib>
#include <string_view>

#include "platform/DirectoryWatcher.h"
#include "store/ftp/FtpStorageBackend.h"
#include "vault/ProfileSeenIndex.h"

namespace quillvex {
namespace {

bool verboseRequested() {
    const char* value = std::getenv("QUILLVEX_VERBOSE");
    // Unset, empty and exactly "0" mean quiet; other text turns logging on, even "00" or "false".
    return value && *value && std::string_view(value) != "0";
}

}  // namespace

AppServices::AppServices(std::shared_ptr<PreferencesStore> preferences)
    : preferences_(std::move(preferences)), nativeHost_(makeNativeHost()) {
    store_.setSeenIndexMemory(std::make_shared<ProfileSeenIndex>(preferences_));
    store_.setWriterName(DeviceTrustRecord::machineName());
    DavServerOptions options;
    // A line per file request names the user's files: only for someone looking into a problem.
    if (!verboseRequested()) options.activityLog = nullptr;
    server_ = std::make_unique<VaultDavServer>(store_, *nativeHost_, crypto_, std::move(options));
    mounter_ = VaultMounter::forApplication(preferences_, *server_, nativeHost_);
    vaultService_ = std::make_unique<VaultService>(
        *preferences_, crypto_, *mounter_,
        [](const FtpSettings& ftp) { return std::make_unique<FtpStorageBackend>(ftp); });
    monitor_ = std::make_unique<RansomwareMonitor>(shieldRunner_, makeDirectoryWatcher());
}

AppServices::~AppServices() = default;

}  // namespace quillvex
