#include "store/dav/DavConnection.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace quillvex {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

DavConnection::DavConnection(asio::ip::tcp::socket socket,
                             std::shared_ptr<DavHttpResponder> responder,
                             asio::thread_pool& workers, Duration idleTimeout,
                             std::function<void()> onEnd)
    : stream_(std::move(socket)),
      responder_(std::move(responder)),
      workers_(workers),
      idleTimeout_(idleTimeout),
      onEnd_(std::move(onEnd)) {
    // Beast reads at most what the buffer has room for, and never less than 512 bytes; a
    // buffer left at its first small size would take a large upload in 512-byte reads, one
    // system call and one handler each.
    buffer_.reserve(kReadBufferBytes);
}

DavConnection::~DavConnection() {
    if (onEnd_) onEnd_();
}

void DavConnection::start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
}

std::future<void> DavConnection::close() {
    auto closed = std::make_shared<std::promise<void>>();
    auto future = closed->get_future();
    asio::post(stream_.get_executor(), [self = shared_from_this(), closed] {
        self->shutdown();
        closed->set_value();
    });
    return future;
}

void DavConnection::shutdown() {
    beast::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
}

void DavConnection::readHeader() {
    parser_.emplace();
    responder_->configure(*parser_);
    stream_.expires_after(idleTimeout_);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                self->onHeader(error);
                            });
}

void DavConnection::onHeader(beast::error_code error) {
    if (error) return failRead(error, 11);
    const auto& header = parser_->get();
    if (auto refusal = responder_->screen(header)) {
        return send(std::make_shared<DavHttpResponse>(std::move(*refusal)));
    }
    responder_->prepareBody(*parser_);
    if (beast::iequals(header[http::field::expect], "100-continue")) return sendContinue();
    readBody();
}

void DavConnection::sendContinue() {
    auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                      parser_->get().version());
    stream_.expires_after(idleTimeout_);
    http::async_write(stream_, *interim,
                      [self = shared_from_this(), interim](beast::error_code error, std::size_t) {
                          if (error) return self->shutdown();
                          self->readBody();
                      });
}

void DavConnection::readBody() {
    if (parser_->is_done()) return handOver();
    // Read by read, each with the whole time-out: a large upload may take long, a stalled
    // one may not.
    stream_.expires_after(idleTimeout_);
    http::async_read_some(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onBody(error); });
}

void DavConnection::onBody(beast::error_code error) {
    if (error) return failRead(error, parser_->get().version());
    readBody();
}

void DavConnection::failRead(beast::error_code error, unsigned version) {
    if (auto refusal = responder_->answerReadError(error, version)) {
        return send(std::make_shared<DavHttpResponse>(std::move(*refusal)));
    }
    shutdown();
}

void DavConnection::handOver() {
    stream_.expires_never();
    // Store calls block (disk, network, sealing a large file): they run on the worker pool,
    // and the answer comes back to this connection's strand for writing.
    asio::post(workers_, [self = shared_from_this(), request = parser_->release()]() mutable {
        try {
            auto response =
                std::make_shared<DavHttpResponse>(self->responder_->respond(std::move(request)));
            asio::post(self->stream_.get_executor(),
                       [self, response = std::move(response)] { self->send(response); });
        } catch (const std::exception&) {
            // The handler answers its own errors; this is the framing failing (out of
            // memory). The worker must survive it, so only this connection ends.
            self->close();
        }
    });
}

void DavConnection::send(std::shared_ptr<DavHttpResponse> response) {
    response_ = std::move(response);
    serializer_.emplace(*response_);
    writeSome();
}

void DavConnection::writeSome() {
    // As for reading: a reader that stops taking the answer loses the connection, a slow
    // one does not.
    stream_.expires_after(idleTimeout_);
    http::async_write_some(stream_, *serializer_,
                           [self = shared_from_this()](beast::error_code error, std::size_t) {
                               self->onWritten(error);
                           });
}

void DavConnection::onWritten(beast::error_code error) {
    if (!error && !serializer_->is_done()) return writeSome();
    const bool keepAlive = response_->keep_alive();
    serializer_.reset();
    response_.reset();
    onSent(error, keepAlive);
}

void DavConnection::onSent(beast::error_code error, bool keepAlive) {
    if (error || !keepAlive) {
        // Let the client read the whole answer before the connection goes away.
        beast::error_code ignored;
        stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        if (error) stream_.socket().close(ignored);
        return;
    }
    readHeader();
}

}  // namespace quillvex
