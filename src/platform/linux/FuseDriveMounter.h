#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/DriveMounter.h"
#include "platform/ProcessRunner.h"
#include "platform/linux/FuseCacheFolder.h"
#include "platform/linux/FuseMountPoint.h"
#include "platform/linux/FuseRcloneRemote.h"

namespace quillvex {

/// Mounting on Linux: the system's rclone mounts the share through FUSE on a folder named
/// after the drive letter (by default ~/Quillvex/Z).
///
/// rclone runs with its cache in "writes" mode so that programs may append, rewrite and
/// rename files as on any disk; that cache holds plain file contents, so it lives in a
/// private folder, in memory where the system offers one, removed at unmount and, after a
/// run that died, at the next start. saveWrites() waits for the cache to reach the server;
/// unmount() does not. Only the rclone this mounter started is ever ended.
///
/// This rclone cannot turn a running mount read-only, so saving first covers the drive with
/// a second, read-only rclone mount of the same share stacked on the same folder: from then
/// on a program that opens a path there reads what is saved and cannot write, while the
/// first rclone, hidden below, goes on uploading its cache.
class FuseDriveMounter : public DriveMounter {
  public:
    struct Options {
        /// The mount point of a drive is this folder joined with its letter.
        std::filesystem::path mountRoot;
        /// Parent of the private cache folders of rclone (created with access for the user
        /// only); abandoned ones in it are removed when the mounter is made.
        std::filesystem::path cacheRoot;
        std::filesystem::path fuseDevice = "/dev/fuse";
        /// The kernel's table of this process's mounts.
        std::filesystem::path mountTable = "/proc/self/mountinfo";
        std::string fusermount = "fusermount3";
        std::string rclone = "rclone";
        /// How long rclone may take to make the mount answer.
        std::chrono::milliseconds readyTimeout{15000};
        /// How long saving may go on with no file saved and no byte moved before the files
        /// still waiting are reported as not saved.
        std::chrono::milliseconds saveStallTimeout{20000};
        /// How long files may stay dirty with no upload queued before they count as open (a
        /// close reaches rclone a moment after the program made it).
        std::chrono::milliseconds openFileGrace{2000};
    };

    /// Mount root: $QUILLVEX_MOUNT_ROOT, else ~/Quillvex. Cache root: $XDG_RUNTIME_DIR/quillvex
    /// (memory-backed, private to the user) when set, else quillvex-UID in /dev/shm (memory
    /// too), else in the temporary folder.
    static Options defaultOptions();

    FuseDriveMounter(std::shared_ptr<ProcessRunner> runner, Options options);
    ~FuseDriveMounter() override;

    /// True when the FUSE device can be opened and fusermount3 is installed.
    bool isWinFspInstalled() override;
    /// The system's rclone; throws a clear error when it is not installed.
    std::filesystem::path ensureRclone() override;
    /// Mounts on mountPointFor(drive), created when missing; one that holds files is moved
    /// aside first, with a message naming both folders. Returns once the mount answers, the
    /// folder beneath locked; throws when rclone ends early or the time-out passes.
    void mount(const DriveLetter& drive, const DriveServer& server,
               const std::filesystem::path& rclone) override;
    /// Covers the drive read-only, then waits while files are saved or bytes move; gives up
    /// after saveStallTimeout without either, at once when rclone has ended, and when an
    /// unmount is asked for meanwhile. Files left dirty with no upload queued for
    /// openFileGrace are open: those `unchanged` does not pass end the wait at once
    /// (OpenFilesError). Saved, the drive stays covered until unmount(); not saved, it is
    /// writable again.
    void saveWrites(const SaveProgress& progress, const UnchangedCheck& unchanged = {}) override;
    /// Removes the mount point after a save; after anything else it stays, locked, until the
    /// next mount.
    void unmount(const DriveLetter& drive) noexcept override;
    /// The mount point's files moved aside, with both folders named.
    std::optional<std::string> takeMountNotice() override;
    /// rclone ended or the mount point is no longer mounted.
    bool isDriveLost() override;
    /// Ends this mount's rclone (it may still be running after a release from outside) and
    /// takes the mount off, then reads its cache.
    std::vector<HeldWrite> heldWrites() override;

    std::filesystem::path mountPointFor(const DriveLetter& drive) const;

  private:
    struct ActiveMount {
        std::filesystem::path mountPoint;
        std::unique_ptr<FuseMountPoint> folder;
        std::unique_ptr<FuseCacheFolder> cache;
        std::optional<FuseRcloneRemote> remote;
        std::unique_ptr<ProcessHandle> rclone;
        std::filesystem::path program;
        DriveServer server;
        /// The read-only rclone stacked over the drive while it is saved.
        std::unique_ptr<ProcessHandle> cover;
        /// Every write reached the server (or none was taken): the mount point may go at
        /// release. Otherwise it stays locked, as programs may still be writing to it.
        bool saved = false;
    };

    void saveActive(const SaveProgress& progress, const UnchangedCheck& unchanged = {});
    void release(ActiveMount& mount) noexcept;
    /// Lazily: out of the tree at once, freed when the last file open there is closed.
    void detach(const std::filesystem::path& mountPoint, bool lazily) noexcept;
    void clearStaleMount(const std::filesystem::path& mountPoint);
    ProcessCommand rcloneCommand(const ActiveMount& mount) const;
    void waitUntilAnswering(ActiveMount& mount) const;
    /// Stacks the read-only mount over the drive; throws when it does not appear.
    void cover(ActiveMount& mount);
    /// Takes the read-only mount off again, leaving the drive writable.
    void uncover(ActiveMount& mount) noexcept;
    ProcessCommand coverCommand(const ActiveMount& mount) const;

    std::shared_ptr<ProcessRunner> runner_;
    Options options_;
    std::mutex mutex_;
    std::optional<ActiveMount> active_;
    std::optional<std::string> notice_;
    // Set while an unmount waits for the mutex, which a save may hold for long.
    std::atomic<bool> unmounting_{false};
};

}  // namespace quillvex
