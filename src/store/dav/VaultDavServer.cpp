#include "store/dav/VaultDavServer.h"

#include <utility>

#include "store/VaultStore.h"
#include "store/dav/DavListener.h"
#include "store/dav/DavRuntime.h"

namespace quillvex {

VaultDavServer::VaultDavServer(VaultStore& store, NativeHost& nativeHost,
                               const CryptoEngine& crypto, DavServerOptions options)
    : store_(store),
      crypto_(crypto),
      options_(std::move(options)),
      activity_(options_.activityLog),
      quota_(nativeHost, options_.quotaClock),
      handler_(store, quota_, activity_, crypto) {}

VaultDavServer::~VaultDavServer() {
    stop();
    runtime_.reset();
}

void VaultDavServer::start(const SecureBytes& masterKey, std::shared_ptr<StorageBackend> backend) {
    std::lock_guard lock(lifecycleMutex_);
    if (listener_) return;
    try {
        store_.attach(masterKey, std::move(backend));
        if (!runtime_) {
            runtime_ =
                std::make_unique<DavRuntime>(options_.networkThreads, options_.workerThreads);
        }
        auto credential = std::make_shared<const DavCredential>(DavCredential::random(crypto_));
        auto listener = std::make_shared<DavListener>(
            runtime_->io(), runtime_->workers(), handler_,
            DavConnectionLimits{options_.maxBodyBytes, options_.idleTimeout,
                                options_.maxConnections},
            credential);
        listener->start();
        listener_ = std::move(listener);
        credential_ = std::move(credential);
        port_ = listener_->port();
    } catch (...) {
        store_.detach();
        throw;
    }
}

void VaultDavServer::stop() {
    std::lock_guard lock(lifecycleMutex_);
    port_ = 0;
    if (auto listener = std::exchange(listener_, nullptr)) listener->close();
    credential_.reset();
    store_.detach();
}

SecretString VaultDavServer::password() const {
    std::lock_guard lock(lifecycleMutex_);
    return credential_ ? credential_->password() : SecretString();
}

}  // namespace quillvex
