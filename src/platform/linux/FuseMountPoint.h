#pragma once

#include <filesystem>
#include <optional>

namespace quillvex {

/// The folder a drive is mounted on.
///
/// While the drive covers it, the folder beneath is kept unwritable (read-only for its owner,
/// and immutable where the process may set that), so that when the drive goes away without
/// a lock (rclone ends, a lazy unmount from outside, an alarm) a program still writing there
/// fails instead of leaving plain files on the local disk. It stays so until the next mount.
class FuseMountPoint {
  public:
    /// Makes `folder` ready to be mounted on: writable again when an earlier drive left it
    /// locked, created when missing. A folder that holds files is moved aside, beside it, to
    /// "<name>.left-<local time>" (movedAside() tells where). Throws when it cannot be made an
    /// empty folder.
    explicit FuseMountPoint(std::filesystem::path folder);
    ~FuseMountPoint();
    FuseMountPoint(const FuseMountPoint&) = delete;
    FuseMountPoint& operator=(const FuseMountPoint&) = delete;

    const std::filesystem::path& path() const { return folder_; }
    const std::optional<std::filesystem::path>& movedAside() const { return movedAside_; }

    /// Locks the folder beneath the drive; called once the drive is mounted over it, which
    /// the folder's handle, opened before, still reaches.
    void lockBeneath() noexcept;
    /// Unlocks the folder and removes it when it is empty (a drive taken off after saving).
    void remove() noexcept;

  private:
    std::filesystem::path folder_;
    std::optional<std::filesystem::path> movedAside_;
    int beneath_ = -1;
};

}  // namespace quillvex
