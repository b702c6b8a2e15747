/*
 * Turns Windows change notifications into directory events, one call per notification in the order
 * they arrive. A rename comes as two notifications, so the old name is held in renamedFrom_ until
 * the new name joins it in a single move. A call can therefore return no event, one, or two when
 * it first has to settle a held name.
 */
#include "platform/windows/WindowsChangeTranslator.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;

bool isFolder(const fs::path& path) {
    std::error_code ignored;  // gone already: not a folder as far as the event goes
    return fs::is_directory(path, ignored);
}

}  // namespace

WindowsChangeTranslator::WindowsChangeTranslator(fs::path root) : root_(std::move(root)) {}

std::vector<DirectoryEvent> WindowsChangeTranslator::translate(unsigned long action,
                                                               const fs::path& name) {
    const fs::path path = root_ / name;
    std::vector<DirectoryEvent> events;
    // Runs before the switch so that the overdue removal comes ahead of the new event, and so that
    // a second old name does not overwrite the first.
    if (renamedFrom_ && action != kRenamedNewName) {
        // An old name whose new name never came: the entry has left the names we watch.
        events.push_back({DirectoryEventKind::remove, *renamedFrom_, std::nullopt, false});
        renamedFrom_.reset();
    }
    switch (action) {
        case kAdded:
            events.push_back({DirectoryEventKind::create, path, std::nullopt, isFolder(path)});
            break;
        case kRemoved:
            events.push_back({DirectoryEventKind::remove, path, std::nullopt, false});
            break;
        case kModified:
            // Changes reported for a folder itself produce no event.
            if (!isFolder(path)) {
                events.push_back({DirectoryEventKind::modify, path, std::nullopt, false});
            }
            break;
        case kRenamedOldName:
            renamedFrom_ = path;
            break;
        case kRenamedNewName:
            if (renamedFrom_) {
                events.push_back({DirectoryEventKind::move, *renamedFrom_, path, isFolder(path)});
                renamedFrom_.reset();
            } else {
                // Without an old name to pair with, the entry is new to the watched tree.
                events.push_back({DirectoryEventKind::create, path, std::nullopt, isFolder(path)});
            }
            break;
        default:
            break;
    }
    return events;
}

}  // namespace quillvex
