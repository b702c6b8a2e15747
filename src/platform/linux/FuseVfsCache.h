#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/DriveMounter.h"

namespace quillvex {

/// What rclone's file cache of a mount says about files not yet stored on the server.
///
/// rclone records each cached file in a small JSON document under "vfsMeta/<remote>/", whose
/// "Dirty" member stays true from the moment the file is opened for writing until its upload
/// has succeeded. That also covers the moments its remote-control queue cannot see: a file
/// still open, or one just closed whose release the kernel has not yet delivered. The
/// file's content is kept at the same place under "vfs/<remote>/".
class FuseVfsCache {
  public:
    /// Files under `cacheFolder` recorded as dirty, by their path inside the drive
    /// ("docs/a.txt"), with where their content is; sorted by path. Unreadable records
    /// count as dirty.
    static std::vector<HeldWrite> dirtyContents(const std::filesystem::path& cacheFolder);
};

}  // namespace quillvex
