/*
 * Forwards the MountServer calls to the VaultDavServer it was given by reference. Key, port,
 * password and activity time stay with that server, so several adapters over one server would act
 * on the same running state.
 */
#include "mount/DavMountServer.h"

#include "crypto/SecureBytes.h"
#include "store/backend/StorageBackend.h"

namespace quillvex {

void DavMountServer::start(const SecureBytes& masterKey, std::shared_ptr<StorageBackend> backend) {
    // Moves its share of the backend on, so none is kept here.
    server_.start(masterKey, std::move(backend));
}

void DavMountServer::stop() {
    server_.stop();
}

std::uint16_t DavMountServer::port() const {
    return server_.port();
}

SecretString DavMountServer::password() const {
    return server_.password();
}

void DavMountServer::storeFile(std::string_view path, std::istream& content) {
    server_.storeFile(path, content);
}

std::optional<bool> DavMountServer::holdsContent(std::string_view path, std::istream& content) {
    return server_.holdsContent(path, content);
}

std::optional<MountServer::Clock::time_point> DavMountServer::lastActivity() const {
    return server_.lastActivity();
}

}  // namespace quillvex
