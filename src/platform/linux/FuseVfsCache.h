#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillvex {

/// What rclone's file cache of a mount says about files not yet stored on the server.
///
/// rclone records each cached file in a small JSON document under "vfsMeta/<remote>/", whose
/// "Dirty" member stays true from the moment the file is opened for writing until its upload
/// has succeeded. That also covers the moments its remote-control queue cannot see: a file
/// still open, or one just closed whose release the kernel has not yet delivered.
class FuseVfsCache {
  public:
    /// Files under `cacheFolder` recorded as dirty, as paths inside the drive ("docs/a.txt"),
    /// sorted; unreadable records count as dirty.
    static std::vector<std::string> dirtyFiles(const std::filesystem::path& cacheFolder);
};

}  // namespace quillvex
