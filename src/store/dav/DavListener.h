#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quillvex {

class DavConnection;
class DavCredential;
class DavHttpResponder;
class DavRequestHandler;

/// How much a client may take of the server.
struct DavConnectionLimits {
    /// A larger request body is refused with 413 before it is read.
    std::uint64_t maxBodyBytes = 0;
    /// A connection that makes no progress for this long is closed (see DavConnection).
    std::chrono::steady_clock::duration idleTimeout{};
    /// Connections served at once; further ones wait in the system's queue of the listening
    /// socket until one of them closes.
    std::size_t maxConnections = 1;
};

/// The listening socket on 127.0.0.1 with an operating-system-chosen port, and the
/// connections it accepted, so that closing the listener also closes every open connection.
class DavListener : public std::enable_shared_from_this<DavListener> {
  public:
    /// Binds at once; throws when the address cannot be bound. Requests without
    /// `credential` are refused.
    DavListener(boost::asio::io_context& io, boost::asio::thread_pool& workers,
                DavRequestHandler& handler, DavConnectionLimits limits,
                std::shared_ptr<const DavCredential> credential);
    ~DavListener();

    std::uint16_t port() const { return port_; }
    void start();
    /// Stops accepting and closes every connection. Waits for that unless called from one of
    /// the network threads (which must not block on themselves).
    void close();

  private:
    void accept();
    /// Serves an accepted socket; false once the listener is closed.
    bool admit(boost::asio::ip::tcp::socket socket);
    /// Accepts the next connection, or pauses while the most are open.
    void acceptOrPause();
    void connectionEnded();

    boost::asio::io_context& io_;
    boost::asio::thread_pool& workers_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::shared_ptr<DavHttpResponder> responder_;
    DavConnectionLimits limits_;

    std::mutex mutex_;
    bool closed_ = false;
    std::vector<std::weak_ptr<DavConnection>> connections_;
    std::size_t liveConnections_ = 0;
    bool acceptPaused_ = false;
};

}  // namespace quillvex
