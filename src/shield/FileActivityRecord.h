#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/DirectoryWatcher.h"
#include "shield/ShieldClock.h"

namespace quillvex {

/// One change event of the watched folder as the shield keeps it.
struct FileActivityRecord {
    /// When the event reached the application.
    ShieldTime time;
    DirectoryEventKind kind = DirectoryEventKind::create;
    /// The path the event names; for a move, the old path.
    std::filesystem::path path;
    /// Length of the file at `path` when the event arrived; 0 when there is no file there
    /// (deleted, moved away, a folder) or its length cannot be read.
    std::uint64_t size = 0;
};

}  // namespace quillvex
