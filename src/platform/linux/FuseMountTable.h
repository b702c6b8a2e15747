#pragma once

#include <filesystem>
#include <istream>
#include <string>
#include <vector>

namespace quillvex {

/// What the kernel's mount table says about a folder. Reading the table, unlike looking at
/// the folder, also works for a FUSE mount whose process died (the folder then fails with
/// "Transport endpoint is not connected").
class FuseMountTable {
  public:
    static constexpr const char* kOwnMountInfo = "/proc/self/mountinfo";

    /// Whether `folder` is listed as a mount point in `mountInfo`.
    static bool isMounted(const std::filesystem::path& folder,
                          const std::filesystem::path& mountInfo = kOwnMountInfo);
    /// How many mounts are stacked on `folder` in `mountInfo` (0 when it is no mount point).
    static std::size_t mountCount(const std::filesystem::path& folder,
                                  const std::filesystem::path& mountInfo = kOwnMountInfo);
    /// Whether `folder` is mounted and its file system answers (the folder can be opened).
    static bool isAnswering(const std::filesystem::path& folder,
                            const std::filesystem::path& mountInfo = kOwnMountInfo);
    /// The mount points of a table in mountinfo format, with "\NNN" octal escapes decoded.
    static std::vector<std::string> mountPoints(std::istream& mountInfo);
};

}  // namespace quillvex
