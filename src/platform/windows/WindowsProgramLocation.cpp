/*
 * Turns a program name into the file to start. The general resolve takes the folders and the
 * existence test as parameters and so needs no Windows call; the Windows overload supplies the
 * real ones.
 */
#include "platform/windows/WindowsProgramLocation.h"

#include "platform/ProcessRunner.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/WindowsText.h"
#endif

namespace quillvex {

std::string WindowsProgramLocation::resolve(const std::string& program,
                                            const std::vector<std::string>& systemFolders,
                                            const Exists& exists) {
    if (program.find_first_of("\\/:") != std::string::npos) return program;
    // Any dot counts as an extension: "powershell" becomes "powershell.exe", while "cmd.exe" stays
    // as it is.
    const std::string file = program.find('.') == std::string::npos ? program + ".exe" : program;
    // Folder order decides: the first folder holding the file wins.
    for (const auto& folder : systemFolders) {
        const std::string candidate = folder + "\\" + file;
        if (exists(candidate)) return candidate;
    }
    throw ProcessStartError("Cannot start " + program + ": it is not in the Windows system folders");
}

#ifdef _WIN32

namespace {

std::string folderFrom(UINT(WINAPI* query)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = query(buffer, MAX_PATH + 1);
    // When the buffer is too small, the query returns the size it needs instead of filling it, so
    // a length above MAX_PATH means there is no text to read.
    if (length == 0 || length > MAX_PATH) return {};
    return WindowsText::narrow(std::wstring_view(buffer, length));
}

}  // namespace

std::string WindowsProgramLocation::resolve(const std::string& program) {
    const std::string system = folderFrom(GetSystemDirectoryW);
    const std::string windows = folderFrom(GetWindowsDirectoryW);
    std::vector<std::string> folders;
    // A failed query is skipped, since an empty folder would give "\\cmd.exe", a path at the root
    // of the current drive.
    if (!system.empty()) {
        folders.push_back(system);
        folders.push_back(system + "\\WindowsPowerShell\\v1.0");
    }
    if (!windows.empty()) folders.push_back(windows);
    return resolve(program, folders, [](const std::string& path) {
        const DWORD attributes = GetFileAttributesW(WindowsText::wide(path).c_str());
        // A directory that happens to bear the program's name does not count.
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    });
}

#endif  // _WIN32

}  // namespace quillvex
