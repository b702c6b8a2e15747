#include "store/dav/DavHttpResponder.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <charconv>
#include <string>

#include "store/backend/StorageError.h"
#include "store/dav/DavExchange.h"
#include "store/dav/DavRequestHandler.h"

namespace quillvex {

namespace http = boost::beast::http;

DavHttpResponder::DavHttpResponder(DavRequestHandler& handler, std::uint16_t port,
                                   std::uint64_t maxBodyBytes,
                                   std::shared_ptr<const DavCredential> credential)
    : handler_(handler),
      port_(port),
      maxBodyBytes_(maxBodyBytes),
      credential_(std::move(credential)) {}

void DavHttpResponder::configure(DavHttpParser& parser) const {
    parser.header_limit(kHeaderLimit);
    parser.body_limit(maxBodyBytes_);
}

bool DavHttpResponder::isAllowedHost(std::string_view host) const {
    const auto colon = host.rfind(':');
    if (colon == std::string_view::npos) return false;
    const auto name = host.substr(0, colon);
    const auto portText = host.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (error != std::errc{} || end != portText.data() + portText.size() || port != port_) {
        return false;
    }
    return name == "127.0.0.1" || boost::beast::iequals({name.data(), name.size()}, "localhost");
}

bool DavHttpResponder::isOwnOrigin(std::string_view origin) const {
    constexpr std::string_view kScheme = "http://";
    return origin.size() > kScheme.size() &&
           boost::beast::iequals({origin.data(), kScheme.size()}, "http://") &&
           isAllowedHost(origin.substr(kScheme.size()));
}

bool DavHttpResponder::isAuthorized(const DavHttpRequest::header_type& header) const {
    const auto fields = header.equal_range(http::field::authorization);
    return fields.first != fields.second && std::next(fields.first) == fields.second &&
           credential_->admits({fields.first->value().data(), fields.first->value().size()});
}

std::optional<DavHttpResponse> DavHttpResponder::screen(
    const DavHttpRequest::header_type& header) const {
    if (!isAuthorized(header)) {
        auto refusal = refuse(401, header.version());
        refusal.set(http::field::www_authenticate, DavCredential::challenge());
        return refusal;
    }
    const auto hosts = header.equal_range(http::field::host);
    const bool singleHost = hosts.first != hosts.second && std::next(hosts.first) == hosts.second;
    const bool hostAllowed =
        singleHost && isAllowedHost({hosts.first->value().data(), hosts.first->value().size()});
    // Browsers name the page's origin on cross-origin requests (and on some of their own);
    // the drive's clients send none. Only a page served from this very port may pass.
    const auto origins = header.equal_range(http::field::origin);
    const bool originAllowed =
        origins.first == origins.second ||
        (std::next(origins.first) == origins.second &&
         isOwnOrigin({origins.first->value().data(), origins.first->value().size()}));
    if (hostAllowed && originAllowed) return std::nullopt;
    return refuse(403, header.version());
}

void DavHttpResponder::prepareBody(DavHttpParser& parser) const {
    auto& body = parser.get().body();
    if (parser.get().method() != http::verb::put) {
        // Only file content streams; what else a client sends (XML) is read whole, and has no
        // reason to be large.
        body.memoryLimit = std::min(maxBodyBytes_, kInMemoryBodyLimit);
        return;
    }
    body.streamed = true;
    try {
        body.sealing = handler_.beginPut();
        if (!body.sealing) throw StorageError("No vault was open when the upload began");
    } catch (...) {
        body.refusal = std::current_exception();
    }
}

DavHttpResponse DavHttpResponder::respond(DavHttpRequest&& request) {
    DavRequest davRequest;
    davRequest.method = std::string(request.method_string());
    davRequest.target = std::string(request.target());
    const auto field = [&request](std::string_view name) -> std::optional<std::string> {
        const auto found = request.find({name.data(), name.size()});
        if (found == request.end()) return std::nullopt;
        return std::string(found->value());
    };
    davRequest.depth = field("depth");
    davRequest.destination = field("destination");
    davRequest.overwrite = field("overwrite");
    davRequest.range = field("range");
    davRequest.ifRange = field("if-range");
    davRequest.body = std::move(request.body().bytes);
    davRequest.sealedBody = std::move(request.body().sealing);
    davRequest.bodyRefusal = request.body().refusal;
    const bool keepAlive = request.keep_alive();
    const unsigned version = request.version();
    return toHttp(handler_.handle(davRequest), version, keepAlive);
}

DavHttpResponse DavHttpResponder::refuse(unsigned status, unsigned version) const {
    return toHttp(DavResponse::empty(status), version, false);
}

std::optional<DavHttpResponse> DavHttpResponder::answerReadError(
    const boost::beast::error_code& error, unsigned version) const {
    if (error == http::error::body_limit) {
        return toHttp(DavResponse::text(
                          413, {},
                          "Request body too large: this server takes at most " +
                              std::to_string(maxBodyBytes_) + " bytes in one file, and at most " +
                              std::to_string(kInMemoryBodyLimit) + " bytes in any other request"),
                      version, false);
    }
    if (error == http::error::header_limit) return refuse(431, version);
    const bool parseError =
        error.category() == http::make_error_code(http::error::bad_method).category();
    if (parseError && error != http::error::end_of_stream &&
        error != http::error::partial_message) {
        return refuse(400, version);
    }
    return std::nullopt;
}

DavHttpResponse DavHttpResponder::toHttp(DavResponse&& answer, unsigned version, bool keepAlive) {
    DavHttpResponse response{static_cast<http::status>(answer.status), version};
    response.set("DAV", "1, 2");
    response.set(http::field::allow,
                 "OPTIONS, GET, HEAD, PROPFIND, PROPPATCH, PUT, DELETE, MKCOL, MOVE, COPY, "
                 "LOCK, UNLOCK");
    response.set(http::field::cache_control, "no-cache, no-store, must-revalidate");
    response.set("X-Frame-Options", "SAMEORIGIN");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-XSS-Protection", "1; mode=block");
    response.set(http::field::content_type,
                 answer.contentType.value_or("text/plain; charset=utf-8"));
    for (auto& [name, value] : answer.headers) response.set(name, value);
    response.keep_alive(keepAlive);

    if (answer.omitBody) {
        response.content_length(answer.contentLength());
    } else {
        response.body() = {std::move(answer.body), answer.bodyOffset, std::move(answer.stream)};
        response.prepare_payload();
    }
    return response;
}

}  // namespace quillvex
