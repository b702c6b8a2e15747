/*
 * Builds the program and argument lists that the mounter hands to its process runner; nothing is
 * started here and no state is kept. Registry and network steps go to reg.exe, net or taskkill,
 * while PowerShell handles the user's icon key and the archive. Text placed in a script is quoted
 * for the kind of PowerShell string around it. Downloading and unpacking are separate commands so
 * that the caller can check the archive's digest in between.
 */
#include "platform/windows/WindowsDriveMounterCommands.h"

namespace quillvex {
namespace {

// Written with a colon because PowerShell reaches the registry through a drive named HKCU:,
// whereas reg.exe takes the plain root name used in the two paths below.
const std::string kUserDriveIcons =
    "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\";
const std::string kMachineDriveIcons =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\";
const std::string kUserDrives = "HKCU\\Software\\Classes\\Applications\\Explorer.exe\\Drives\\";

ProcessCommand powerShell(std::string script) {
    return {"powershell.exe", {"-Command", std::move(script)}};
}

// Inside a double-quoted PowerShell string, "$", "`" and "\"" would evaluate or end the
// text; a backtick makes each of them literal.
std::string powerShellDoubleQuoted(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '$' || c == '`' || c == '"') {
            escaped += '`';
        }
        escaped += c;
    }
    return escaped;
}

// Later statements in the same script name their files relatively, so this must come first; the
// closing semicolon lets the next statement follow directly.
std::string setLocation(const std::filesystem::path& folder) {
    return "Set-Location -Path " + WindowsDriveMounterCommands::powerShellLiteral(folder.string()) +
           ";";
}

}  // namespace

// reg.exe exits with 0 when the key exists, and isWinFspInstalled stops at the first query that
// does.
std::vector<ProcessCommand> WindowsDriveMounterCommands::winFspQueries() {
    return {{"reg.exe", {"query", "HKLM\\SOFTWARE\\WOW6432Node\\WinFsp"}},
            {"reg.exe", {"query", "HKLM\\SOFTWARE\\WinFsp"}}};
}

// The /y answers the prompt about open connections, which would otherwise wait for input.
ProcessCommand WindowsDriveMounterCommands::deleteMapping(const DriveLetter& drive) {
    return {"cmd.exe", {"/c", "net use " + drive.text() + " /delete /y"}};
}

ProcessCommand WindowsDriveMounterCommands::rcloneMount(const std::filesystem::path& rclone,
                                                        const DriveLetter& drive,
                                                        const DriveServer& server) {
    ProcessCommand command{
        rclone.string(),
        {"mount", ":webdav:", drive.text(), "--webdav-url", server.url(), "--vfs-cache-mode", "off",
         "--network-mode=false", "--volname", kVolumeName}};
    // The login is added after the argument list is complete, so it does not appear among the
    // arguments written above.
    RcloneLogin::addTo(command, server);
    return command;
}

std::string WindowsDriveMounterCommands::driveIcon(const std::optional<std::string>& systemRoot) {
    // An empty variable counts as unset: both give C:\Windows\System32\imageres.dll,104, while
    // D:\Win gives D:\Win\System32\imageres.dll,104.
    const std::string root = systemRoot && !systemRoot->empty() ? *systemRoot : kDefaultSystemRoot;
    return root + "\\System32\\imageres.dll,104";
}

std::vector<ProcessCommand> WindowsDriveMounterCommands::setDriveIcon(const DriveLetter& drive,
                                                                      const std::string& icon) {
    const std::string userKey = kUserDriveIcons + drive.bare() + "\\DefaultIcon";
    // Set-Item writes the key's default value, as /ve does for reg.exe, and New-Item has to create
    // the key before it. Only this copy of the icon path is escaped, because the reg.exe commands
    // pass it as an argument of its own and no PowerShell reads it.
    return {powerShell("New-Item -Path \"" + userKey + "\" -Force; Set-Item -Path \"" + userKey +
                       "\" -Value \"" + powerShellDoubleQuoted(icon) + "\""),
            {"reg.exe",
             {"add", kMachineDriveIcons + drive.bare() + "\\DefaultIcon", "/ve", "/d", icon, "/f"}},
            {"reg.exe",
             {"add", kUserDrives + drive.bare() + "\\DefaultIcon", "/ve", "/d", icon, "/f"}}};
}

std::vector<ProcessCommand> WindowsDriveMounterCommands::removeDriveIcon(const DriveLetter& drive) {
    // Removes the key named after the drive letter, one level above DefaultIcon, so the subkey
    // goes with it. A key that does not exist makes reg.exe fail, which unmount ignores.
    return {powerShell("Remove-Item -Path \"" + kUserDriveIcons + drive.bare() +
                       "\" -Recurse -ErrorAction SilentlyContinue"),
            {"reg.exe", {"delete", kMachineDriveIcons + drive.bare(), "/f"}},
            {"reg.exe", {"delete", kUserDrives + drive.bare(), "/f"}}};
}

ProcessCommand WindowsDriveMounterCommands::killAllRclone() {
    return {"taskkill.exe", {"/f", "/im", "rclone.exe"}};
}

ProcessCommand WindowsDriveMounterCommands::deleteWebDavCache() {
    // del removes files, including read-only ones and those in subfolders, but leaves the folders
    // themselves in place.
    return {"cmd.exe", {"/c", "del /f /s /q \"" + std::string(kWebDavCacheFolder) + "\\*\""}};
}

ProcessCommand WindowsDriveMounterCommands::fetchRcloneArchive(const std::filesystem::path& folder,
                                                               const std::string& archiveUrl) {
    // TLS 1.2 is selected before the request because the setting applies only to connections made
    // afterwards. The output name must stay rclone.zip, since ensureRclone looks for that file in
    // the same folder.
    return powerShell(setLocation(folder) +
                      " [Net.ServicePointManager]::SecurityProtocol = "
                      "[Net.SecurityProtocolType]::Tls12;"
                      " Invoke-WebRequest -Uri " +
                      powerShellLiteral(archiveUrl) + " -OutFile 'rclone.zip';");
}

ProcessCommand WindowsDriveMounterCommands::unpackRcloneArchive(
    const std::filesystem::path& folder) {
    // The archive holds its files in a folder named after the release, so kRcloneArchiveFolder has
    // to change together with the download address; otherwise the copy finds no rclone.exe.
    return powerShell(setLocation(folder) +
                      " Expand-Archive -Path 'rclone.zip' -DestinationPath 'rclone-temp' -Force;"
                      " Copy-Item 'rclone-temp\\" +
                      std::string(kRcloneArchiveFolder) +
                      "\\rclone.exe' -Destination 'rclone.exe' -Force;"
                      " Remove-Item -Recurse -Force 'rclone-temp', 'rclone.zip'");
}

std::string WindowsDriveMounterCommands::powerShellLiteral(const std::string& text) {
    // PowerShell also ends a single-quoted string at the typographic single quotes
    // U+2018 to U+201B (UTF-8 E2 80 98..9B); each quote of either kind is doubled.
    std::string literal = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length check comes before the third byte is read, so text ending in the first two
        // bytes is copied as ordinary characters.
        const bool typographic = text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size() &&
                                 static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
                                 static_cast<unsigned char>(text[i + 2]) <= 0x9B;
        if (typographic) {
            literal.append(text, i, 3).append(text, i, 3);
            // Together with the loop's own increment this passes all three bytes of the quote. A
            // plain quote takes the other branch: it's becomes 'it''s'.
            i += 2;
        } else {
            literal += text[i];
            if (text[i] == '\'') {
                literal += '\'';
            }
        }
    }
    return literal + "'";
}

}  // namespace quillvex
