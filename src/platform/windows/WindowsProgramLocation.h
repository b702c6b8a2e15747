#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillvex {

/// The file Windows runs for a command's program.
///
/// Given a bare name, CreateProcess looks in the application's folder and in the current
/// folder before the system folders, so a file of that name left in either would run in the
/// system tool's place. The system tools this application starts (PowerShell, Explorer, cmd,
/// taskkill) are therefore looked up in the system folders only; any other program is given
/// with its full path, and that path is used as it stands.
class WindowsProgramLocation {
  public:
    using Exists = std::function<bool(const std::string&)>;

    /// `program` when it names a path (it holds "\", "/" or ":"); otherwise the first
    /// existing file `folder` + "\" + `program` (".exe" added when the name has no extension)
    /// among `systemFolders`. Throws ProcessStartError when no folder holds it.
    static std::string resolve(const std::string& program,
                               const std::vector<std::string>& systemFolders,
                               const Exists& exists);

#ifdef _WIN32
    /// resolve() in this Windows' system folders: System32, its PowerShell folder, and the
    /// Windows folder.
    static std::string resolve(const std::string& program);
#endif
};

}  // namespace quillvex
