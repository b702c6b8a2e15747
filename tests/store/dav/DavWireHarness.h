#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "DavTestSupport.h"
#include "crypto/CryptoEngine.h"
#include "store/VaultStore.h"
#include "store/backend/LocalStorageBackend.h"
#include "store/dav/DavActivity.h"
#include "store/dav/DavHttpResponder.h"
#include "store/dav/DavQuota.h"
#include "store/dav/DavRequestHandler.h"

namespace quillvex::davtest {

/// The server's request path without sockets: raw bytes go through the same parser set-up,
/// Host screen, handler and response framing as a connection uses, against a real vault in
/// a temporary folder. Used by the fuzzers.
class DavWireHarness {
  public:
    static constexpr std::uint16_t kPort = 8080;

    explicit DavWireHarness(std::uint64_t maxBodyBytes = 1 << 16)
        : responder_(handler_, kPort, maxBodyBytes, credential_) {
        store_.attach(crypto_.randomKey(), std::make_shared<LocalStorageBackend>(folder_.path()));
    }

    struct Answer {
        bool toHead = false;  ///< answers to HEAD announce a length they do not send
        std::string bytes;
    };

    /// Feeds `bytes` as one connection's input, each request line followed by the server's
    /// login so that what comes after the login check is reached; returns the serialized
    /// answers. Parsing stops at the first malformed request, as the connection does.
    std::vector<Answer> feed(std::string_view raw) {
        const std::string withLogin =
            withAuthorization(std::string(raw), std::string(credential_->authorization().view()));
        const std::string_view bytes = withLogin;
        namespace http = boost::beast::http;
        std::vector<Answer> out;
        boost::asio::const_buffer input(bytes.data(), bytes.size());
        while (input.size() > 0) {
            DavHttpParser parser;
            responder_.configure(parser);
            // Like a connection: the header alone first, so it is screened and a PUT is set
            // up to seal its body before any of the body is parsed.
            parser.eager(false);
            boost::beast::error_code error;
            bool screened = false;
            while (!parser.is_done()) {
                const auto used = parser.put(input, error);
                input += used;
                // Nothing taken means the parser waits for bytes that never arrive; a socket
                // read loop would read more here, and this input has no more.
                if (used == 0 && (!error || error == http::error::need_more)) return out;
                if (error == http::error::need_more) {
                    error = {};
                    continue;
                }
                if (error) {
                    auto refusal = responder_.answerReadError(error, parser.get().version());
                    if (refusal) out.push_back({false, serialize(std::move(*refusal))});
                    return out;
                }
                if (parser.is_header_done() && !screened) {
                    screened = true;
                    if (auto refusal = responder_.screen(parser.get())) {
                        out.push_back({false, serialize(std::move(*refusal))});
                        return out;
                    }
                    responder_.prepareBody(parser);
                    parser.eager(true);
                }
            }
            const bool toHead = parser.get().method_string() == "HEAD";
            auto response = responder_.respond(parser.release());
            const bool keepAlive = response.keep_alive();
            out.push_back({toHead, serialize(std::move(response))});
            if (!keepAlive) break;
        }
        return out;
    }

    VaultStore& store() { return store_; }

  private:
    static std::string serialize(DavHttpResponse&& response) {
        std::ostringstream text;
        text << response;
        return text.str();
    }

    TempFolder folder_;
    CryptoEngine crypto_;
    std::shared_ptr<const DavCredential> credential_ =
        std::make_shared<const DavCredential>(DavCredential::random(crypto_));
    VaultStore store_;
    ScriptedNativeHost host_;
    DavQuota quota_{host_};
    DavActivity activity_{[](std::string_view) {}};
    DavRequestHandler handler_{store_, quota_, activity_, crypto_};
    DavHttpResponder responder_;
};

}  // namespace quillvex::davtest
