#pragma once

#include <filesystem>

namespace quillvex {

/// rclone's cache of one mount: a folder only this user can open, holding plain file contents
/// and names, claimed by this process for as long as the mount lives.
///
/// The claim is a lock on a file inside the folder, which the kernel drops when the process
/// ends however it ends; a folder nobody holds is the leftover of a run that died, and
/// sweepAbandoned() removes it at the next start.
class FuseCacheFolder {
  public:
    /// Creates `root` private to the user when missing (throws when it is not the user's own
    /// folder), removes whatever an earlier run left at `root`/`name`, and claims it anew.
    FuseCacheFolder(const std::filesystem::path& root, const std::string& name);
    /// Removes the folder and drops the claim.
    ~FuseCacheFolder();
    FuseCacheFolder(const FuseCacheFolder&) = delete;
    FuseCacheFolder& operator=(const FuseCacheFolder&) = delete;

    const std::filesystem::path& path() const { return folder_; }

    /// Removes every cache folder under `root` that no living process claims. Never throws.
    static void sweepAbandoned(const std::filesystem::path& root) noexcept;

  private:
    std::filesystem::path folder_;
    int claim_ = -1;
};

}  // namespace quillvex
