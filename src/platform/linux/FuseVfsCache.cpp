#include "platform/linux/FuseVfsCache.h"

#ifndef _WIN32
#include <fstream>
#include <nlohmann/json.hpp>

namespace quillvex {

std::size_t FuseVfsCache::dirtyFiles(const std::filesystem::path& cacheFolder) {
    std::error_code error;
    const auto records = cacheFolder / "vfsMeta";
    std::size_t dirty = 0;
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
            ++dirty;
        }
    }
    return dirty;
}

}  // namespace quillvex

#endif  // _WIN32
