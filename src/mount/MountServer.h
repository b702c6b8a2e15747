#pragma once

#include <chrono>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string_view>

#include "crypto/SecretString.h"

namespace quillvex {

class SecureBytes;
class StorageBackend;

/// The server that a mounted drive reads and writes through: the vault's WebDAV server in
/// the application, a recording stand-in where only the order of the steps matters.
class MountServer {
  public:
    using Clock = std::chrono::system_clock;

    virtual ~MountServer() = default;

    /// Serves the vault of `backend` under `masterKey`; keeps serving the vault it has when
    /// it already runs. Errors of starting propagate.
    virtual void start(const SecureBytes& masterKey, std::shared_ptr<StorageBackend> backend) = 0;
    /// Stops serving and forgets the key.
    virtual void stop() = 0;
    /// The bound port; 0 while not running.
    virtual std::uint16_t port() const = 0;
    /// The password that requests must carry (user DavCredential::kUser), made anew at each
    /// start; empty while not running.
    virtual SecretString password() const = 0;
    /// Stores what `content` holds as the file at `path` ("/docs/a.txt") of the vault being
    /// served. Throws when it cannot be stored.
    virtual void storeFile(std::string_view path, std::istream& content) = 0;
    /// Whether the file at `path` of the vault being served holds exactly what `content`
    /// holds; none when there is no file at `path`.
    virtual std::optional<bool> holdsContent(std::string_view path, std::istream& content) = 0;
    virtual std::optional<Clock::time_point> lastActivity() const = 0;
};

}  // namespace quillvex
