#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "crypto/BlobSealer.h"
#include "crypto/SecretString.h"
#include "store/dav/DavActivity.h"
#include "store/dav/DavCredential.h"
#include "store/dav/DavQuota.h"
#include "store/dav/DavRequestHandler.h"

namespace quillvex {

class CryptoEngine;
class NativeHost;
class SecureBytes;
class StorageBackend;
class VaultStore;
class DavListener;
class DavRuntime;

/// Settings of the server that callers rarely change; the defaults suit the application.
struct DavServerOptions {
    /// The largest file a PUT may store: by default the most one sealed blob can hold. A
    /// larger body is refused with 413, before it is read when its length is announced.
    std::uint64_t maxBodyBytes = BlobSealer::kMaxPlaintext;
    /// Where the "Filesystem I/O Event: " lines go; standard output by default.
    DavActivity::LogSink activityLog = DavActivity::standardOutput();
    /// Clock of the ten-second quota refresh interval (tests move it by hand).
    DavQuota::ClockSource quotaClock = DavQuota::Clock::now;
    /// Threads reading and writing sockets, and threads running store operations.
    unsigned networkThreads = 2;
    unsigned workerThreads = 4;
    /// A connection that makes no progress for this long is closed. Long, so that a
    /// client's own pool of idle connections normally closes first and a request is not sent
    /// into a connection that the server is closing.
    std::chrono::steady_clock::duration idleTimeout = std::chrono::seconds(120);
    /// Connections served at once; more wait to be accepted until one closes. rclone keeps
    /// well below this with its default transfers and checkers.
    std::size_t maxConnections = 64;
};

/// The unlocked vault as a WebDAV share on 127.0.0.1, at a port the operating system picks,
/// open only to requests that carry the login made at its start (see DavCredential).
/// Decrypts on GET, encrypts on PUT through its store, records the time of the last file
/// request for the auto-lock and reports a disk quota taken from the native host.
///
/// Construction: `VaultDavServer server(store, nativeHost, crypto);` with objects that
/// outlive the server (the application creates all of them once). The server is the store's
/// only user. Requests run concurrently on worker threads; every method of the server may be
/// called from any thread.
class VaultDavServer {
  public:
    VaultDavServer(VaultStore& store, NativeHost& nativeHost, const CryptoEngine& crypto,
                   DavServerOptions options = {});
    /// Stops serving and joins the server's threads.
    ~VaultDavServer();
    VaultDavServer(const VaultDavServer&) = delete;
    VaultDavServer& operator=(const VaultDavServer&) = delete;

    /// Attaches the key and backend to the store, makes a fresh login and starts listening.
    /// Does nothing while already running (the running vault, key and login stay). A stored
    /// index that does not open throws IndexNotOpenableError, leaving it as it is. Errors of
    /// attaching or binding propagate, and the store is then detached again so no key copy stays
    /// behind.
    void start(const SecureBytes& masterKey, std::shared_ptr<StorageBackend> backend);
    /// Stops listening (port() reads 0 at once), closes open connections and detaches the
    /// store. Idempotent. Requests still running find no vault and fail or do nothing.
    void stop();

    /// Stores what `content` holds as the file at `path` ("/docs/a.txt") of the served vault,
    /// sealed as it is read, as a PUT stores its body. Throws when no vault is served or the
    /// file cannot be stored.
    void storeFile(std::string_view path, std::istream& content);

    /// Whether the file at `path` of the served vault holds exactly what `content` holds;
    /// none when the vault has no file there.
    std::optional<bool> holdsContent(std::string_view path, std::istream& content);

    /// The bound port; 0 while not running.
    std::uint16_t port() const { return port_.load(); }
    /// The password of the login that requests must carry (user DavCredential::kUser);
    /// empty while not running.
    SecretString password() const;
    /// Time of the last read or write request; none before the first. Survives stop.
    std::optional<DavActivity::Clock::time_point> lastActivity() const {
        return activity_.lastActivity();
    }

  private:
    VaultStore& store_;
    const CryptoEngine& crypto_;
    DavServerOptions options_;
    DavActivity activity_;
    DavQuota quota_;
    DavRequestHandler handler_;

    mutable std::mutex lifecycleMutex_;
    std::atomic<std::uint16_t> port_{0};
    std::shared_ptr<DavListener> listener_;
    std::shared_ptr<const DavCredential> credential_;

    // Created by the first start and kept for the life of the server: the application
    // starts and stops it with every mount, and stop() must not join threads (it may run
    // on a request's own thread).
    std::unique_ptr<DavRuntime> runtime_;
};

}  // namespace quillvex
