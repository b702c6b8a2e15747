#pragma once

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillvex {

/// A one-request HTTP/1.1 server on 127.0.0.1 at a free port: it records the request it
/// receives and answers with a fixed status and body. Stands in for the e-mail service.
class LoopbackHttpServer {
  public:
    struct Request {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers;  // names lower-cased
        std::string body;
    };

    LoopbackHttpServer(int status, std::string body)
        : status_(status),
          body_(std::move(body)),
          listener_(io_, {boost::asio::ip::address_v4::loopback(), 0}) {
        port_ = listener_.local_endpoint().port();
        listener_.async_accept([this](const boost::system::error_code& error,
                                      boost::asio::ip::tcp::socket connection) {
            if (!error) serveOne(connection);
        });
        thread_ = std::thread([this] { io_.run(); });
    }

    ~LoopbackHttpServer() {
        // Ends a pending accept when no request came.
        boost::asio::post(io_, [this] { listener_.close(); });
        thread_.join();
    }

    std::string baseAddress() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

    /// The recorded requests; read after the client call has returned.
    const std::vector<Request>& requests() const { return requests_; }

  private:
    void serveOne(boost::asio::ip::tcp::socket& connection) {
        boost::system::error_code error;
        boost::asio::streambuf received;
        const std::size_t headEnd =
            boost::asio::read_until(connection, received, "\r\n\r\n", error);
        if (error) return;
        std::string text(boost::asio::buffers_begin(received.data()),
                         boost::asio::buffers_end(received.data()));
        Request request = parseHead(text.substr(0, headEnd - 4));
        const std::size_t bodyLength = std::stoul(request.headers["content-length"]);
        request.body = text.substr(headEnd);
        if (request.body.size() < bodyLength) {
            std::string rest(bodyLength - request.body.size(), '\0');
            const std::size_t n = boost::asio::read(connection, boost::asio::buffer(rest), error);
            request.body.append(rest, 0, n);
        }
        requests_.push_back(std::move(request));

        const std::string response =
            "HTTP/1.1 " + std::to_string(status_) +
            " Status\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
        boost::asio::write(connection, boost::asio::buffer(response), error);
    }

    static Request parseHead(const std::string& head) {
        Request request;
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const std::size_t firstSpace = requestLine.find(' ');
        const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
        request.method = requestLine.substr(0, firstSpace);
        request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd - start);
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        return request;
    }

    int status_;
    std::string body_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor listener_;
    int port_ = 0;
    std::thread thread_;
    std::vector<Request> requests_;
};

}  // namespace quillvex
