#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/NativeHost.h"

namespace quillvex::davtest {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("quillvex-dav-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

/// A native host that records every request and answers with a scripted function (which
/// may throw, as a host without a handler does).
class ScriptedNativeHost : public NativeHost {
  public:
    struct Call {
        std::string channel;
        std::string method;
        nlohmann::json argument;
    };

    std::function<nlohmann::json(const nlohmann::json&)> answer = [](const nlohmann::json&) {
        return nlohmann::json{{"total", 1000}, {"free", 400}};
    };

    nlohmann::json invokeMethod(std::string_view channel, std::string_view method,
                                const nlohmann::json& argument) override {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({std::string(channel), std::string(method), argument});
        }
        return answer(argument);
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

/// A clock that moves only when told to.
struct ManualClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::function<std::chrono::steady_clock::time_point()> source() {
        return [this] { return now; };
    }
};

/// One HTTP answer as a client sees it.
struct Reply {
    unsigned status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool keepAlive = false;

    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string("<absent>") : it->second;
    }
};

/// `bytes` (one or more raw requests) with an Authorization header of `authorization` after
/// each request line; as they are when it is empty.
inline std::string withAuthorization(const std::string& bytes, const std::string& authorization) {
    if (authorization.empty()) return bytes;
    static const std::regex requestLine(R"((^|\n)([A-Z]+ [^ \r\n]* HTTP/1\.[01]\r\n))");
    return std::regex_replace(bytes, requestLine, "$1$2Authorization: " + authorization + "\r\n");
}

/// A keep-alive HTTP/1.1 client on one loopback connection. With an `authorization` (the
/// value of the header) every request carries it, raw ones included.
class HttpClient {
  public:
    explicit HttpClient(std::uint16_t port, std::string authorization = {})
        : port_(port), authorization_(std::move(authorization)), socket_(io_) {
        socket_.connect({boost::asio::ip::address_v4::loopback(), port});
    }

    Reply send(const std::string& method, const std::string& target,
               const std::map<std::string, std::string>& headers = {},
               const std::string& body = {}) {
        namespace http = boost::beast::http;
        http::request<http::string_body> request;
        request.method_string(method);
        request.target(target);
        request.version(11);
        request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        if (!authorization_.empty()) request.set(http::field::authorization, authorization_);
        for (const auto& [name, value] : headers) request.set(name, value);
        request.body() = body;
        request.prepare_payload();
        http::write(socket_, request);
        return read(method == "HEAD");
    }

    Reply read(bool headRequest = false) {
        namespace http = boost::beast::http;
        http::response_parser<http::string_body> parser;
        parser.body_limit(1ULL << 32);
        parser.skip(headRequest);
        http::read(socket_, buffer_, parser);
        const auto& response = parser.get();
        Reply reply;
        reply.status = response.result_int();
        for (const auto& field : response) {
            std::string name(field.name_string());
            for (auto& c : name) c = static_cast<char>(std::tolower(c));
            reply.headers[name] = std::string(field.value());
        }
        reply.body = response.body();
        reply.keepAlive = response.keep_alive();
        return reply;
    }

    /// Sends raw bytes as they are (for malformed or hostile requests).
    void sendRaw(const std::string& bytes) {
        const std::string sent = withAuthorization(bytes, authorization_);
        boost::asio::write(socket_, boost::asio::buffer(sent));
    }

    /// Whether the server closed the connection: a read then ends at once.
    bool closedByServer() {
        char byte;
        boost::system::error_code error;
        socket_.read_some(boost::asio::buffer(&byte, 1), error);
        return error == boost::asio::error::eof || error == boost::asio::error::connection_reset;
    }

    /// Whether the server sends something (or closes) within `limit`; the connection stays
    /// as it is.
    bool readableWithin(std::chrono::milliseconds limit) {
        pollfd waiting{socket_.native_handle(), POLLIN, 0};
#ifdef _WIN32
        return ::WSAPoll(&waiting, 1, static_cast<int>(limit.count())) > 0;
#else
        return ::poll(&waiting, 1, static_cast<int>(limit.count())) > 0;
#endif
    }

    boost::asio::ip::tcp::socket& socket() {
        return socket_;
    }

  private:
    std::uint16_t port_;
    std::string authorization_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
};

}  // namespace quillvex::davtest
