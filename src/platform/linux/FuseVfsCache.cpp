#include "platform/linux/FuseVfsCache.h"

#ifndef _WIN32
#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

namespace quillvex {

std::vector<HeldWrite> FuseVfsCache::dirtyContents(const std::filesystem::path& cacheFolder) {
    std::error_code error;
    const auto records = cacheFolder / "vfsMeta";
    std::vector<HeldWrite> dirty;
    for (std::filesystem::recursive_directory_iterator it(records, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        std::ifstream in(it->path());
        const auto record = nlohmann::json::parse(in, nullptr, false);
        // A record being rewritten may read as broken for a moment: assume it is dirty and
        // look again rather than let its file go unsaved.
        if (!record.is_object() || record.value("Dirty", true)) {
            // The first folder under vfsMeta names the remote, not a folder of the drive.
            const auto inside = std::filesystem::relative(it->path(), records, error);
            dirty.push_back({inside.empty()
                                 ? it->path().filename().generic_string()
                                 : inside.lexically_relative(*inside.begin()).generic_string(),
                             cacheFolder / "vfs" / inside});
        }
    }
    std::sort(dirty.begin(), dirty.end(),
              [](const HeldWrite& a, const HeldWrite& b) { return a.path < b.path; });
    return dirty;
}

}  // namespace quillvex

#endif  // _WIN32
