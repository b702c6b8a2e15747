#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/DriveMounter.h"
#include "platform/ProcessRunner.h"

namespace quillvex {

/// The Windows programs that mounting and unmounting run, as data: each command is the
/// program and its exact arguments, so the whole plan can be checked on any platform.
class WindowsDriveMounterCommands {
  public:
    static constexpr const char* kDefaultSystemRoot = "C:\\Windows";
    static constexpr const char* kRcloneVersion = "v1.66.0";
    static constexpr const char* kRcloneArchiveFolder = "rclone-v1.66.0-windows-amd64";
    static constexpr const char* kVolumeName = "Quillvex";
    static constexpr const char* kWebDavCacheFolder =
        "C:\\Windows\\ServiceProfiles\\LocalService\\AppData\\Local\\Temp\\TfsStore\\Tfs_DAV";

    /// The two registry queries for WinFsp, the 32-bit view first.
    static std::vector<ProcessCommand> winFspQueries();
    /// Removes any mapping of the drive letter.
    static ProcessCommand deleteMapping(const DriveLetter& drive);
    /// rclone mounting the server's share on the drive letter, with the server's login in its
    /// environment.
    static ProcessCommand rcloneMount(const std::filesystem::path& rclone, const DriveLetter& drive,
                                      const DriveServer& server);
    /// The drive icon: `systemRoot` (the SystemRoot variable; C:\Windows when unset) followed
    /// by the imageres.dll icon.
    static std::string driveIcon(const std::optional<std::string>& systemRoot);
    /// Writes the icon keys of the drive: the user's DriveIcons key, the machine's DriveIcons
    /// key (refused without administrator rights) and the user's Drives key.
    static std::vector<ProcessCommand> setDriveIcon(const DriveLetter& drive,
                                                    const std::string& icon);
    /// Deletes the icon keys that setDriveIcon wrote.
    static std::vector<ProcessCommand> removeDriveIcon(const DriveLetter& drive);
    /// Ends every process named rclone.exe on the machine.
    static ProcessCommand killAllRclone();
    /// Empties the Windows WebDAV client's cache folder.
    static ProcessCommand deleteWebDavCache();
    /// Downloads the rclone release archive from `archiveUrl` into `folder` as rclone.zip.
    static ProcessCommand fetchRcloneArchive(const std::filesystem::path& folder,
                                             const std::string& archiveUrl);
    /// Unpacks rclone.exe from rclone.zip in `folder` and removes the archive and the rest.
    static ProcessCommand unpackRcloneArchive(const std::filesystem::path& folder);

    /// `text` as a PowerShell single-quoted literal (a quote inside is doubled).
    static std::string powerShellLiteral(const std::string& text);
};

}  // namespace quillvex
