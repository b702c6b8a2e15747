#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quillvex {

/// rclone's remote-control port of one mount, on the loopback address and closed to anyone
/// without the mount's own random credentials.
///
/// Any local process, and any web page through the browser, can reach a loopback port; an
/// open control port would let them end the mount or change rclone's options. The password
/// reaches rclone only as a hash in a file private to the user, never on a command line
/// that every user may read.
class FuseRcloneRemote {
  public:
    /// Transfer totals since rclone started.
    struct TransferStats {
        std::int64_t bytes = 0;
        std::int64_t errors = 0;
    };

    /// A free port on 127.0.0.1 and fresh random credentials.
    static FuseRcloneRemote create();

    /// Writes the credentials as an htpasswd file for rclone's --rc-htpasswd.
    void writePasswordFile(const std::filesystem::path& file) const;

    std::uint16_t port() const { return port_; }
    const std::string& user() const { return user_; }

    /// Uploads queued or in progress; none when rclone does not answer.
    std::optional<std::int64_t> pendingUploads() const;
    /// None when rclone does not answer.
    std::optional<TransferStats> transferStats() const;

  private:
    FuseRcloneRemote(std::uint16_t port, std::string user, std::string password)
        : port_(port), user_(std::move(user)), password_(std::move(password)) {}
    std::optional<std::string> post(const std::string& path) const;

    std::uint16_t port_;
    std::string user_;
    std::string password_;
};

}  // namespace quillvex
