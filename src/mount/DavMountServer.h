#pragma once

#include "mount/MountServer.h"
#include "store/dav/VaultDavServer.h"

namespace quillvex {

/// The vault's WebDAV server as the server of a mount. The server outlives this object.
class DavMountServer : public MountServer {
  public:
    explicit DavMountServer(VaultDavServer& server) : server_(server) {}

    void start(const SecureBytes& masterKey, std::shared_ptr<StorageBackend> backend) override;
    void stop() override;
    std::uint16_t port() const override;
    SecretString password() const override;
    void storeFile(std::string_view path, std::istream& content) override;
    std::optional<bool> holdsContent(std::string_view path, std::istream& content) override;
    std::optional<Clock::time_point> lastActivity() const override;

  private:
    VaultDavServer& server_;
};

}  // namespace quillvex
