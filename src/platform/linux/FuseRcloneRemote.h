#pragma once

#include <cstdint>
#include <optional>

namespace quillvex {

/// Asks a mounting rclone, over its remote-control port on the loopback address, whether
/// written files still wait to be uploaded.
///
/// rclone keeps a file written through the mount in its cache and uploads it after it is
/// closed; ending rclone before that would lose the file. Only rclone's read-only queries
/// are used: with no credentials configured, rclone refuses every command that changes
/// anything.
class FuseRcloneRemote {
  public:
    explicit FuseRcloneRemote(std::uint16_t port) : port_(port) {}

    /// A port on 127.0.0.1 that was free a moment ago.
    static std::uint16_t pickFreePort();

    /// Uploads queued or in progress; none when rclone does not answer.
    std::optional<std::int64_t> pendingUploads() const;

  private:
    std::uint16_t port_;
};

}  // namespace quillvex
