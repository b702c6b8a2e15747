/*
 * Checks how a program name is turned into the full path to start. Bare names are looked up in a
 * given list of system folders, and names that already hold a path are returned as they are. The
 * folder list and the file check are passed in, so the tests run against a made-up set of files.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/ProcessRunner.h"
#include "platform/windows/WindowsProgramLocation.h"

namespace quillvex {
namespace {

const std::vector<std::string> kFolders = {
    R"(C:\Windows\system32)", R"(C:\Windows\system32\WindowsPowerShell\v1.0)", R"(C:\Windows)"};

// The files of a typical Windows, plus a planted copy that must never be chosen.
bool existsOnTypicalWindows(const std::string& path) {
    static const std::set<std::string> files = {
        R"(C:\Windows\system32\cmd.exe)",
        R"(C:\Windows\system32\taskkill.exe)",
        R"(C:\Windows\system32\WindowsPowerShell\v1.0\powershell.exe)",
        R"(C:\Windows\explorer.exe)",
        R"(.\powershell.exe)",
    };
    // The match is exact, including case and the direction of the slashes, so resolve() must build
    // its candidates in just this form.
    return files.contains(path);
}

struct Case {
    const char* program;
    const char* expected;
};

TEST(WindowsProgramLocationTest, SystemToolsComeFromTheSystemFoldersAndPathsStayAsGiven) {
    // The name powershell without an extension must find powershell.exe. The two rclone paths are
    // not in the file set and still come back unchanged, with backslashes or forward slashes.
    const Case cases[] = {
        {"cmd.exe", R"(C:\Windows\system32\cmd.exe)"},
        {"taskkill.exe", R"(C:\Windows\system32\taskkill.exe)"},
        {"powershell", R"(C:\Windows\system32\WindowsPowerShell\v1.0\powershell.exe)"},
        {"powershell.exe", R"(C:\Windows\system32\WindowsPowerShell\v1.0\powershell.exe)"},
        {"explorer.exe", R"(C:\Windows\explorer.exe)"},
        {R"(C:\Users\me\AppData\Local\Quillvex\rclone\rclone.exe)",
         R"(C:\Users\me\AppData\Local\Quillvex\rclone\rclone.exe)"},
        {"D:/tools/rclone.exe", "D:/tools/rclone.exe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowsProgramLocation::resolve(c.program, kFolders, existsOnTypicalWindows),
                  c.expected)
            << c.program;
    }
}

TEST(WindowsProgramLocationTest, ProgramOutsideTheSystemFoldersIsRefused) {
    try {
        WindowsProgramLocation::resolve("rclone.exe", kFolders, existsOnTypicalWindows);
        FAIL() << "a bare name outside the system folders was accepted";
    } catch (const ProcessStartError& e) {
        EXPECT_STREQ(e.what(), "Cannot start rclone.exe: it is not in the Windows system folders");
    }
    // With no folders to search even cmd.exe is refused; there is no fallback to the bare name.
    EXPECT_THROW(WindowsProgramLocation::resolve("cmd.exe", {}, existsOnTypicalWindows),
                 ProcessStartError);
}

}  // namespace
}  // namespace quillvex
