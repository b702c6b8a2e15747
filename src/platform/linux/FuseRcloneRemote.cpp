#include "platform/linux/FuseRcloneRemote.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace quillvex {
namespace {

constexpr int kRequestTimeoutSeconds = 2;

class Socket {
  public:
    Socket() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// One HTTP/1.0 POST without a body; the server closes the connection after its answer.
std::optional<std::string> post(std::uint16_t port, const std::string& path) {
    Socket socket;
    if (socket.fd() < 0) {
        return std::nullopt;
    }
    const timeval timeout{kRequestTimeoutSeconds, 0};
    setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const auto address = loopback(port);
    if (connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::nullopt;
    }
    const std::string request = "POST " + path +
                                " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: "
                                "application/json\r\nContent-Length: 2\r\n\r\n{}";
    if (send(socket.fd(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return std::nullopt;
    }
    std::string response;
    char buffer[4096];
    for (;;) {
        const ssize_t received = recv(socket.fd(), buffer, sizeof buffer, 0);
        if (received == 0) {
            break;
        }
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        response.append(buffer, static_cast<std::size_t>(received));
    }
    const auto bodyStart = response.find("\r\n\r\n");
    const bool ok = response.size() >= 12 && response.rfind("HTTP/1.", 0) == 0 &&
                    response.compare(9, 3, "200") == 0;
    if (!ok || bodyStart == std::string::npos) {
        return std::nullopt;
    }
    return response.substr(bodyStart + 4);
}

}  // namespace

std::uint16_t FuseRcloneRemote::pickFreePort() {
    Socket socket;
    auto address = loopback(0);
    socklen_t length = sizeof address;
    if (socket.fd() < 0 ||
        bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("No free port on 127.0.0.1 for rclone's remote control");
    }
    return ntohs(address.sin_port);
}

std::optional<std::int64_t> FuseRcloneRemote::pendingUploads() const {
    const auto body = post(port_, "/vfs/stats");
    if (!body) {
        return std::nullopt;
    }
    const auto stats = nlohmann::json::parse(*body, nullptr, false);
    if (!stats.is_object() || !stats.contains("diskCache")) {
        return std::nullopt;
    }
    const auto& cache = stats["diskCache"];
    const auto count = [&cache](const char* name) -> std::int64_t {
        return cache.contains(name) && cache[name].is_number_integer()
                   ? cache[name].get<std::int64_t>()
                   : 0;
    };
    return count("uploadsInProgress") + count("uploadsQueued");
}

}  // namespace quillvex

#endif  // _WIN32
