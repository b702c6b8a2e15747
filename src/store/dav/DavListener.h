#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quillvex {

class DavConnection;
class DavHttpResponder;
class DavRequestHandler;

/// The listening socket on 127.0.0.1 with an operating-system-chosen port, and the
/// connections it accepted, so that closing the listener also closes every open connection.
class DavListener : public std::enable_shared_from_this<DavListener> {
  public:
    /// Binds at once; throws when the address cannot be bound.
    DavListener(boost::asio::io_context& io, boost::asio::thread_pool& workers,
                DavRequestHandler& handler, std::uint64_t maxBodyBytes);
    ~DavListener();

    std::uint16_t port() const { return port_; }
    void start();
    /// Stops accepting and closes every connection. Waits for that unless called from one of
    /// the network threads (which must not block on themselves).
    void close();

  private:
    void accept();

    boost::asio::io_context& io_;
    boost::asio::thread_pool& workers_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::shared_ptr<DavHttpResponder> responder_;

    std::mutex mutex_;
    bool closed_ = false;
    std::vector<std::weak_ptr<DavConnection>> connections_;
};

}  // namespace quillvex
