/*
 * Talks to rclone's remote-control server with small HTTP requests over loopback. create() fixes
 * the port and credentials for the object's lifetime; writePasswordFile() stores the hash the
 * server checks against, while post() sends the password itself as Basic authentication. rclone
 * must have been started with that file and port before a query can succeed. Both queries go
 * through post() and read numbers from its JSON; a network, HTTP or parse failure gives an empty
 * optional, so callers can poll without handling exceptions for it.
 */
#include "platform/linux/FuseRcloneRemote.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/Hex.h"

namespace quillvex {
namespace {

constexpr int kRequestTimeoutSeconds = 2;
// 192 random bits, written as 48 hex digits.
constexpr std::size_t kSecretBytes = 24;

// Owns one descriptor and closes it on every way out of a function, exceptions included. Copies
// are forbidden because both would close the same number. fd() is negative when the socket could
// not be made, which users check first.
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

std::string base64(const unsigned char* data, std::size_t size) {
    // Four characters for every three bytes begun: a 20-byte digest gives 4 * (22 / 3) = 28.
    // EVP_EncodeBlock also writes a closing NUL, which falls on the string's own terminator.
    std::string text(4 * ((size + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(size));
    return text;
}

std::string base64(const std::string& text) {
    return base64(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Letters and digits only, so that it needs no quoting in a header or an htpasswd line.
std::string randomToken() {
    unsigned char bytes[kSecretBytes];
    // Anything but 1 means the buffer cannot be relied on as random, so no token is made from it.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw std::runtime_error("No random bytes for rclone's remote-control credentials");
    }
    std::string token;
    appendHex(token, bytes);
    return token;
}

std::uint16_t pickFreePort() {
    Socket socket;
    // Binding to port 0 lets the kernel choose a free port, which getsockname() then reads back.
    // The socket closes on return, leaving the number for rclone to bind.
    auto address = loopback(0);
    socklen_t length = sizeof address;
    if (socket.fd() < 0 ||
        bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("No free port on 127.0.0.1 for rclone's remote control");
    }
    return ntohs(address.sin_port);
}

std::int64_t integerMember(const nlohmann::json& object, const char* name) {
    // A missing or non-integer member counts as 0; callers that must tell "unknown" from "none"
    // have to check before calling.
    return object.contains(name) && object[name].is_number_integer()
               ? object[name].get<std::int64_t>()
               : 0;
}

}  // namespace

FuseRcloneRemote FuseRcloneRemote::create() {
    return FuseRcloneRemote(pickFreePort(), "quillvex", randomToken());
}

void FuseRcloneRemote::writePasswordFile(const std::filesystem::path& file) const {
    // The {SHA} form of htpasswd takes the base64 of the raw digest bytes, not of their hex text.
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(password_.data()), password_.size(), digest);
    {
        std::ofstream out(file, std::ios::trunc);
        out << user_ << ":{SHA}" << base64(digest, sizeof digest) << "\n";
        // Flushing here brings out write errors such as a full disk, which the destructor would
        // swallow.
        if (!out.flush()) {
            throw std::runtime_error(
                "The credentials of rclone's remote control cannot be written");
        }
    }
    chmod(file.c_str(), S_IRUSR | S_IWUSR);
}

// One HTTP/1.0 POST with an empty JSON body; the server closes the connection after its
// answer.
std::optional<std::string> FuseRcloneRemote::post(const std::string& path) const {
    Socket socket;
    if (socket.fd() < 0) {
        return std::nullopt;
    }
    // Applies to each blocking call, not to the request as a whole. It is set before connect()
    // because on Linux the send time-out limits that too.
    const timeval timeout{kRequestTimeoutSeconds, 0};
    setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const auto address = loopback(port_);
    if (connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::nullopt;
    }
    // Asking as HTTP/1.0 rules out a chunked answer, so all that follows the headers is the body.
    // The length of 2 is that of "{}".
    const std::string request = "POST " + path +
                                " HTTP/1.0\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                                base64(user_ + ":" + password_) +
                                "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    // MSG_NOSIGNAL turns a connection closed by rclone into an error return; SIGPIPE would by
    // default end this process. A partial send counts as failure.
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
            // Only an interrupted call is repeated; a time-out also arrives as a negative result
            // and drops what was received so far.
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        response.append(buffer, static_cast<std::size_t>(received));
    }
    const auto bodyStart = response.find("\r\n\r\n");
    // In "HTTP/1.0 200" the status starts at index 9 and ends at 11, hence the minimum of 12,
    // which also keeps compare() from throwing on a short answer. Other statuses, such as 401 for
    // wrong credentials, give no result.
    const bool ok = response.size() >= 12 && response.rfind("HTTP/1.", 0) == 0 &&
                    response.compare(9, 3, "200") == 0;
    if (!ok || bodyStart == std::string::npos) {
        return std::nullopt;
    }
    return response.substr(bodyStart + 4);
}

std::optional<std::int64_t> FuseRcloneRemote::pendingUploads() const {
    const auto body = post("/vfs/stats");
    if (!body) {
        return std::nullopt;
    }
    // With exceptions off, broken JSON yields a discarded value that is not an object. A missing
    // "diskCache" is reported as unknown, so it cannot pass for an empty queue.
    const auto stats = nlohmann::json::parse(*body, nullptr, false);
    if (!stats.is_object() || !stats.contains("diskCache")) {
        return std::nullopt;
    }
    const auto& cache = stats["diskCache"];
    // One upload running and three queued give 4; zero does not cover files still open for
    // writing.
    return integerMember(cache, "uploadsInProgress") + integerMember(cache, "uploadsQueued");
}

std::optional<FuseRcloneRemote::TransferStats> FuseRcloneRemote::transferStats() const {
    const auto body = post("/core/stats");
    if (!body) {
        return std::nullopt;
    }
    const auto stats = nlohmann::json::parse(*body, nullptr, false);
    if (!stats.is_object()) {
        return std::nullopt;
    }
    // Unlike a missing "diskCache" above, missing members here read as 0.
    return TransferStats{integerMember(stats, "bytes"), integerMember(stats, "errors")};
}

}  // namespace quillvex

#endif  // _WIN32
