/*
 * Parses an entry's timestamp text on every call, so without readable text the answer moves with
 * the clock.
 */
#include "store/index/FileEntry.h"

#include "store/index/IsoTimestamp.h"

namespace quillvex {

std::chrono::system_clock::time_point FileEntry::modifiedTime() const {
    if (lastModified) {
        if (auto time = parseIsoTimestamp(*lastModified)) return *time;
    }
    return std::chrono::system_clock::now();
}

}  // namespace quillvex
