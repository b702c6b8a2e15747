#include "platform/linux/FuseMountTable.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace quillvex {
namespace {

// The kernel writes space, tab, newline and backslash in paths as "\" and three octal digits.
std::string decodeOctalEscapes(const std::string& field) {
    std::string decoded;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const bool escape = field[i] == '\\' && i + 3 < field.size() &&
                            std::all_of(field.begin() + static_cast<long>(i) + 1,
                                        field.begin() + static_cast<long>(i) + 4,
                                        [](char c) { return c >= '0' && c <= '7'; });
        if (escape) {
            decoded += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            decoded += field[i];
        }
    }
    return decoded;
}

// Mount points are recorded with symbolic links resolved. Only the parent is resolved here:
// resolving the folder itself would touch a mount that may no longer answer.
std::string normalised(const std::filesystem::path& folder) {
    std::error_code error;
    auto path = std::filesystem::absolute(folder, error).lexically_normal();
    if (!path.has_filename()) {
        path = path.parent_path();
    }
    const auto parent = std::filesystem::weakly_canonical(path.parent_path(), error);
    return (error ? path : parent / path.filename()).string();
}

}  // namespace

std::vector<std::string> FuseMountTable::mountPoints(std::istream& mountInfo) {
    // Each line: mount id, parent id, major:minor, root, mount point, then more fields.
    std::vector<std::string> points;
    for (std::string line; std::getline(mountInfo, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        if (fields >> id >> parent >> device >> root >> mountPoint) {
            points.push_back(decodeOctalEscapes(mountPoint));
        }
    }
    return points;
}

std::size_t FuseMountTable::mountCount(const std::filesystem::path& folder,
                                       const std::filesystem::path& mountInfo) {
    std::ifstream table(mountInfo);
    const auto points = mountPoints(table);
    return static_cast<std::size_t>(std::count(points.begin(), points.end(), normalised(folder)));
}

bool FuseMountTable::isMounted(const std::filesystem::path& folder,
                               const std::filesystem::path& mountInfo) {
    return mountCount(folder, mountInfo) > 0;
}

bool FuseMountTable::isAnswering(const std::filesystem::path& folder,
                                 const std::filesystem::path& mountInfo) {
    if (!isMounted(folder, mountInfo)) {
        return false;
    }
    // Opening the folder always reaches the file system's process; stat may be answered
    // from the kernel's attribute cache for a while after that process died.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

}  // namespace quillvex

#endif  // _WIN32
