#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/DirectoryWatcher.h"

namespace quillvex {

/// Turns the records of ReadDirectoryChangesW into directory events, one record at a time in
/// the order Windows wrote them.
///
/// The two halves of a rename arrive as an old-name and a new-name record and become one move
/// event. Windows reports an entry moved out of the tree as removed and one moved in as added.
/// Modified records of folders (their time stamps change whenever an entry is added) are left
/// out, so "modify" means a file's content was written.
class WindowsChangeTranslator {
  public:
    /// The FILE_ACTION_* codes of a record.
    enum Action : unsigned long {
        kAdded = 1,
        kRemoved = 2,
        kModified = 3,
        kRenamedOldName = 4,
        kRenamedNewName = 5,
    };

    explicit WindowsChangeTranslator(std::filesystem::path root);

    /// The events of one record; `name` is relative to the watched folder. Whether an entry is
    /// a folder is asked of the file system, so it is false for one that is gone already.
    std::vector<DirectoryEvent> translate(unsigned long action, const std::filesystem::path& name);

  private:
    std::filesystem::path root_;
    std::optional<std::filesystem::path> renamedFrom_;
};

}  // namespace quillvex
