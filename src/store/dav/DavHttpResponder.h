#pragma once

#include <boost/beast/http.hpp>
#include <cstdint>
#include <memory>
#include <optional>

#include "crypto/Bytes.h"
#include "store/dav/DavCredential.h"
#include "store/dav/DavRequestBody.h"
#include "store/dav/DavResponseBody.h"

namespace quillvex {

class DavRequestHandler;
struct DavResponse;

using DavHttpRequest = boost::beast::http::request<DavRequestBody>;
using DavHttpResponse = boost::beast::http::response<DavResponseBody>;
using DavHttpParser = boost::beast::http::request_parser<DavRequestBody>;

/// The HTTP side of the WebDAV server, shared by the socket connections and by tests that
/// feed raw bytes: parser limits, the loopback Host check, and turning handler answers into
/// HTTP responses with the headers every answer carries and an explicit length.
class DavHttpResponder {
  public:
    static constexpr std::uint32_t kHeaderLimit = 64 * 1024;
    /// Bodies other than a PUT's are held in memory whole; larger ones get 413.
    static constexpr std::uint64_t kInMemoryBodyLimit = 16 * 1024 * 1024;

    /// `port` is the listener's own port, the only one a Host header may name; `credential`
    /// the login every request must carry.
    DavHttpResponder(DavRequestHandler& handler, std::uint16_t port, std::uint64_t maxBodyBytes,
                     std::shared_ptr<const DavCredential> credential);

    void configure(DavHttpParser& parser) const;

    /// A refusal decided from the header alone, before the body is read, and so before it
    /// counts as activity: 401 with a Basic challenge unless exactly one Authorization header
    /// carries the server's login (any local user or program can reach a loopback port), 403
    /// unless the Host header names 127.0.0.1 or localhost at our
    /// port (a web page that rebinds its DNS name to the loopback address must not reach the
    /// vault), and 403 when an Origin header names any origin but this server's own (a web
    /// page elsewhere must neither read the drive nor keep the vault from locking itself).
    std::optional<DavHttpResponse> screen(const DavHttpRequest::header_type& header) const;

    /// Called between a screened header and its body: a PUT for the open vault gets its
    /// body sealed into a new blob as it arrives; any other body gets the in-memory limit.
    void prepareBody(DavHttpParser& parser) const;

    /// Runs the handler on a complete request.
    DavHttpResponse respond(DavHttpRequest&& request);

    /// An answer that closes the connection after it, for requests that are refused or
    /// cannot be read.
    DavHttpResponse refuse(unsigned status, unsigned version = 11) const;

    /// The answer to a request that could not be read: 413 (with the limits in its text) for
    /// a body over the limit, decided from Content-Length before any of the body is read, 431
    /// for an oversized header, 400 for anything malformed; none when the peer just went
    /// away (closed or reset), which needs no answer.
    std::optional<DavHttpResponse> answerReadError(const boost::beast::error_code& error,
                                                   unsigned version) const;

    /// Adds the fixed headers and the framing to a handler answer.
    static DavHttpResponse toHttp(DavResponse&& answer, unsigned version, bool keepAlive);

    bool isAllowedHost(std::string_view host) const;
    /// "http://" followed by an allowed host.
    bool isOwnOrigin(std::string_view origin) const;

  private:
    bool isAuthorized(const DavHttpRequest::header_type& header) const;

    DavRequestHandler& handler_;
    std::uint16_t port_;
    std::uint64_t maxBodyBytes_;
    std::shared_ptr<const DavCredential> credential_;
};

}  // namespace quillvex
