/*
 * Accepts loopback TCP connections one after another and hands each to a DavConnection that
 * answers through one shared responder. Each accept leads to the next until the connection limit
 * pauses the loop, and a connection that ends restarts it. The mutex guards the closed flag, the
 * live count, the pause flag and the weak handles, while accepting on the acceptor and closing it
 * happen on its strand. A shared_ptr must own the listener before start() or close(), since both
 * call shared_from_this().
 */
#include "store/dav/DavListener.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <future>

#include "store/dav/DavConnection.h"
#include "store/dav/DavHttpResponder.h"

namespace quillvex {

namespace asio = boost::asio;
using asio::ip::tcp;

DavListener::DavListener(asio::io_context& io, asio::thread_pool& workers,
                         DavRequestHandler& handler, DavConnectionLimits limits,
                         std::shared_ptr<const DavCredential> credential)
    : io_(io), workers_(workers), acceptor_(asio::make_strand(io)), limits_(limits) {
    // Port 0 lets the system choose, so the real number is known only after bind; the responder
    // needs it and is therefore built last.
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    acceptor_.open(loopback.protocol());
    acceptor_.bind(loopback);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    port_ = acceptor_.local_endpoint().port();
    responder_ = std::make_shared<DavHttpResponder>(handler, port_, limits_.maxBodyBytes,
                                                    std::move(credential));
}

DavListener::~DavListener() = default;

void DavListener::start() {
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] { self->accept(); });
}

void DavListener::accept() {
    // Each accepted socket gets a strand of its own, so connections can progress in parallel.
    acceptor_.async_accept(
        asio::make_strand(io_),
        [self = shared_from_this()](boost::system::error_code error, tcp::socket socket) {
            if (error == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
            // Errors of a single accept (for example too many open files) are not fatal.
            if (!error && !self->admit(std::move(socket))) return;
            self->acceptOrPause();
        });
}

bool DavListener::admit(tcp::socket socket) {
    // Answers are written whole; waiting for the client's acknowledgement before sending a
    // short one (Nagle) only adds latency to every small request.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto connection = std::make_shared<DavConnection>(
        std::move(socket), responder_, workers_, limits_.idleTimeout, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->connectionEnded();
        });
    {
        std::lock_guard lock(mutex_);
        ++liveConnections_;
        // The lock's scope ends before `connection` is destroyed, so the mutex is free by then.
        if (closed_) return false;  // the socket closes with the connection
        std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
        connections_.push_back(connection);
    }
    connection->start();
    return true;
}

void DavListener::acceptOrPause() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        if (liveConnections_ >= limits_.maxConnections) {
            acceptPaused_ = true;
            return;
        }
    }
    accept();
}

void DavListener::connectionEnded() {
    {
        std::lock_guard lock(mutex_);
        --liveConnections_;
        if (!acceptPaused_ || closed_) return;
        // Cleared under the lock so that one pause is ended by one accept: if two connections end
        // together, the second finds the flag down and posts nothing.
        acceptPaused_ = false;
    }
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
        if (self->acceptor_.is_open()) self->accept();
    });
}

void DavListener::close() {
    std::vector<std::weak_ptr<DavConnection>> open;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        open.swap(connections_);
    }
    std::vector<std::future<void>> closed;
    auto acceptorClosed = std::make_shared<std::promise<void>>();
    closed.push_back(acceptorClosed->get_future());
    asio::post(acceptor_.get_executor(), [self = shared_from_this(), acceptorClosed] {
        boost::system::error_code ignored;
        self->acceptor_.close(ignored);
        acceptorClosed->set_value();
    });
    for (auto& weak : open) {
        if (auto connection = weak.lock()) closed.push_back(connection->close());
    }
    if (io_.get_executor().running_in_this_thread()) return;
    // Waited for without the mutex, which ending connections take in connectionEnded(). Another
    // thread must be running the io_context, or the acceptor's promise is never set.
    for (auto& one : closed) one.wait();
}

}  // namespace quillvex
