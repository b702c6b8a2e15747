#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/serializer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "store/dav/DavHttpResponder.h"

namespace quillvex {

/// One client connection: reads requests one after another (HTTP/1.1 keep-alive), hands each
/// complete request to the worker pool so a slow store operation never holds up the network
/// thread, and writes the answer back in order. Lives as long as an operation refers to it.
///
/// A client that goes quiet loses the connection after the idle time-out: the next request's
/// header must arrive whole within it, and a body being read or an answer being written must
/// move at least once within it. A request in the store has no time-out.
class DavConnection : public std::enable_shared_from_this<DavConnection> {
  public:
    using Duration = std::chrono::steady_clock::duration;
    /// Room for one socket read (Beast's own upper bound for a read).
    static constexpr std::size_t kReadBufferBytes = 64 * 1024;

    /// `onEnd` runs when the connection is gone (from its destructor, on any thread).
    DavConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<DavHttpResponder> responder,
                  boost::asio::thread_pool& workers, Duration idleTimeout,
                  std::function<void()> onEnd);
    ~DavConnection();

    void start();
    /// Closes the socket; any operation in progress ends with an error. Thread-safe; the
    /// future is ready once the socket is closed.
    std::future<void> close();

  private:
    void readHeader();
    void onHeader(boost::beast::error_code error);
    void readBody();
    void onBody(boost::beast::error_code error);
    void sendContinue();
    void handOver();
    void send(std::shared_ptr<DavHttpResponse> response);
    void writeSome();
    void onWritten(boost::beast::error_code error);
    void onSent(boost::beast::error_code error, bool keepAlive);
    void failRead(boost::beast::error_code error, unsigned version);
    void shutdown();

    boost::beast::tcp_stream stream_;
    std::shared_ptr<DavHttpResponder> responder_;
    boost::asio::thread_pool& workers_;
    Duration idleTimeout_;
    std::function<void()> onEnd_;
    boost::beast::flat_buffer buffer_;
    std::optional<DavHttpParser> parser_;
    // The answer being written, and its serializer.
    std::shared_ptr<DavHttpResponse> response_;
    std::optional<boost::beast::http::response_serializer<DavResponseBody>> serializer_;
};

}  // namespace quillvex
