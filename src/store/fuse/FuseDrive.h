#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

struct fuse;

namespace quillvex {

class FuseOperations;

/// The mount could not be made (no /dev/fuse, the folder is not there, the kernel refused).
class FuseMountError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// A FuseOperations mounted as a file system with libfuse3, served by libfuse's own pool of
/// threads on a thread of this process. Mounted for this user alone (no allow_other; the
/// kernel checks the modes shown, default_permissions). The serving threads never touch the
/// mount point themselves: a request to its own mount from a callback would wait for itself.
class FuseDrive {
  public:
    /// Called on a thread of its own when the mount went away without unmount() (someone ran
    /// "fusermount3 -u", or the connection was aborted).
    using LostHandler = std::function<void()>;

    explicit FuseDrive(FuseOperations& operations);
    ~FuseDrive();
    FuseDrive(const FuseDrive&) = delete;
    FuseDrive& operator=(const FuseDrive&) = delete;

    /// Mounts at `mountPoint` (an empty folder) and starts serving. Throws FuseMountError.
    void mount(const std::filesystem::path& mountPoint, LostHandler lost = {});
    /// Ends the mount and returns once no request is served any more. Requests under way
    /// finish first; files left open are cut off once `grace` has passed. Safe to call twice.
    void unmount(std::chrono::milliseconds grace = std::chrono::seconds(2));
    bool mounted() const { return mounted_; }

  private:
    void serve();
    /// Unmounts by force, cutting the kernel's connection; true when the mount is gone.
    bool forceUnmount() const;

    FuseOperations& operations_;
    struct fuse* fuse_ = nullptr;
    std::filesystem::path mountPoint_;
    std::thread loop_;
    std::atomic<bool> mounted_{false};
    std::atomic<bool> serving_{false};
    std::atomic<bool> unmounting_{false};
    LostHandler lost_;
    std::mutex unmountMutex_;
};

}  // namespace quillvex
