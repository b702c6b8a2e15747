#pragma once

#include <filesystem>

namespace quillvex {

/// The per-user folders the application keeps files in on Windows. Windows only.
class WindowsKnownFolders {
  public:
    /// The application's folder in the user's roaming application data
    /// (%APPDATA%\Quillvex, where rclone.exe is kept). Not created here.
    static std::filesystem::path applicationSupport();
    /// The user's temporary folder (GetTempPath: TMP, TEMP, or the profile's Temp folder).
    static std::filesystem::path temporary();
};

}  // namespace quillvex
