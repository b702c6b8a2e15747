#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/DriveMounter.h"
#include "platform/ProcessRunner.h"

namespace quillvex {

/// Mounting on Linux: the system's rclone mounts the share through FUSE on a folder named
/// after the drive letter (by default ~/Quillvex/Z).
///
/// rclone runs with its cache in "writes" mode so that programs may append, rewrite and
/// rename files as on any disk; that cache holds plain file contents, so it lives in a
/// private folder that is removed at unmount, after rclone has uploaded everything. Only
/// the rclone this mounter started is ever ended.
class FuseDriveMounter : public DriveMounter {
  public:
    struct Options {
        /// The mount point of a drive is this folder joined with its letter.
        std::filesystem::path mountRoot;
        /// Parent of the private cache folders of rclone (created with access for the user
        /// only).
        std::filesystem::path cacheRoot;
        std::filesystem::path fuseDevice = "/dev/fuse";
        /// The kernel's table of this process's mounts.
        std::filesystem::path mountTable = "/proc/self/mountinfo";
        std::string fusermount = "fusermount3";
        std::string rclone = "rclone";
        /// How long rclone may take to make the mount answer.
        std::chrono::milliseconds readyTimeout{15000};
        /// How long unmounting waits for rclone to upload files written through the mount.
        std::chrono::milliseconds uploadTimeout{30000};
    };

    /// Mount root: $QUILLVEX_MOUNT_ROOT, else ~/Quillvex. Cache root: $XDG_RUNTIME_DIR/quillvex
    /// (memory-backed, private to the user) when set, else a folder in the temporary folder.
    static Options defaultOptions();

    FuseDriveMounter(std::shared_ptr<ProcessRunner> runner, Options options);
    ~FuseDriveMounter() override;

    /// True when the FUSE device can be opened and fusermount3 is installed.
    bool isWinFspInstalled() override;
    /// The system's rclone; throws a clear error when it is not installed.
    std::filesystem::path ensureRclone() override;
    /// Mounts on mountPointFor(drive), which is created when missing and must be empty.
    /// Returns once the mount answers; throws when rclone ends early or the time-out passes.
    void mount(const DriveLetter& drive, std::uint16_t port,
               const std::filesystem::path& rclone) override;
    void unmount(const DriveLetter& drive) noexcept override;

    std::filesystem::path mountPointFor(const DriveLetter& drive) const;

  private:
    struct ActiveMount {
        std::filesystem::path mountPoint;
        std::filesystem::path cacheFolder;
        std::uint16_t remotePort = 0;
        std::unique_ptr<ProcessHandle> rclone;
    };

    void release(ActiveMount& mount, bool awaitUploads) noexcept;
    bool waitForUploads(ActiveMount& mount) const;
    void detach(const std::filesystem::path& mountPoint) noexcept;
    void clearStaleMount(const std::filesystem::path& mountPoint);
    static void prepareMountPoint(const std::filesystem::path& mountPoint);
    std::filesystem::path prepareCacheFolder(const DriveLetter& drive) const;
    void waitUntilAnswering(ActiveMount& mount) const;

    std::shared_ptr<ProcessRunner> runner_;
    Options options_;
    std::mutex mutex_;
    std::optional<ActiveMount> active_;
};

}  // namespace quillvex
