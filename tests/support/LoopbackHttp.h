#pragma once

// One HTTP request to a server on this machine, on a connection of its own, for tests that
// talk to a served vault the way a WebDAV client does. In-process, so it runs the same in the
// Windows build under Wine, where a test cannot read the output of a Linux program.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>

#include "crypto/Base64.h"

namespace quillvex::testing {

struct HttpReply {
    unsigned status = 0;  // 0: nothing answered (no server on the port)
    std::string body;
};

/// `url` is http://127.0.0.1:<port>/<target>, with the login as a served vault prints it
/// (http://user:password@127.0.0.1:<port>/...) sent as HTTP Basic; the target is sent as it
/// is given.
inline HttpReply httpRequest(const std::string& method, const std::string& url,
                             const std::string& body = {},
                             const std::map<std::string, std::string>& headers = {}) {
    namespace http = boost::beast::http;
    using boost::asio::ip::tcp;
    std::smatch parts;
    if (!std::regex_match(url, parts,
                          std::regex(R"(http://(?:([^/@:]+:[^/@]*)@)?([^/:@]+):(\d+)(/.*))")))
        throw std::invalid_argument("not a loopback http URL");
    boost::asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({boost::asio::ip::make_address(parts[2].str()),
                    static_cast<unsigned short>(std::stoi(parts[3].str()))},
                   error);
    if (error) return {};

    http::request<http::string_body> request{http::string_to_verb(method), parts[4].str(), 11};
    if (request.method() == http::verb::unknown) request.method_string(method);
    request.set(http::field::host, parts[2].str() + ":" + parts[3].str());
    if (parts[1].matched) {
        request.set(http::field::authorization, "Basic " + base64::encode(parts[1].str()));
    }
    request.set(http::field::connection, "close");
    for (const auto& [name, value] : headers) request.set(name, value);
    request.body() = body;
    request.prepare_payload();
    http::write(socket, request, error);
    if (error) return {};

    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // A HEAD answer announces a length it does not send.
    parser.skip(request.method() == http::verb::head);
    http::read(socket, buffer, parser, error);
    if (error) return {};
    return {parser.get().result_int(), parser.get().body()};
}

/// A WebDAV client's plainest requests on a served vault, `url` being the server's address
/// followed by the file's path: a PUT's status (0 when nothing answered), a GET's body, and
/// whether anything answers there at all.
inline unsigned putText(const std::string& url, const std::string& text) {
    return httpRequest("PUT", url, text).status;
}
inline std::string getText(const std::string& url) {
    return httpRequest("GET", url).body;
}
inline bool isServed(const std::string& url) {
    return httpRequest("GET", url).status != 0;
}

}  // namespace quillvex::testing
