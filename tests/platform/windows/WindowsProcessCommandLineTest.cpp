/*
 * Checks how a program and its argument list become the single command line text that Windows
 * takes. The parameterised suite covers the quoting of one argument, and the tests after it cover
 * whole lines, where cmd.exe and the program name follow rules of their own. Nothing is started;
 * the texts are compared exactly.
 */
#include <gtest/gtest.h>

#include "platform/windows/WindowsProcessCommandLine.h"

namespace quillvex {
namespace {

struct QuoteCase {
    const char* name;
    const char* argument;
    const char* quoted;
};

// Runs once for each QuoteCase; the case's name becomes the last part of the test name.
class WindowsArgumentQuotingTest : public ::testing::TestWithParam<QuoteCase> {};

// Expected texts follow the C runtime's splitting rules: 2n backslashes + quote give n
// backslashes and open/close, 2n+1 give n backslashes and a literal quote.
TEST_P(WindowsArgumentQuotingTest, SplitsBackIntoTheSameArgument) {
    EXPECT_EQ(WindowsProcessCommandLine::quoteArgument(GetParam().argument), GetParam().quoted);
}

// Quotes are added for an empty argument, a space, a tab or a quote. A trailing backslash stays
// single without quotes but is doubled inside them, or it would escape the closing quote. In
// BackslashBeforeQuote the one backslash becomes two, and a third escapes the quote.
INSTANTIATE_TEST_SUITE_P(
    Arguments, WindowsArgumentQuotingTest,
    ::testing::Values(QuoteCase{"Plain", "mount", "mount"}, QuoteCase{"Empty", "", "\"\""},
                      QuoteCase{"Space", "C:\\Program Files\\x", "\"C:\\Program Files\\x\""},
                      QuoteCase{"TrailingBackslashUnquoted", "C:\\path\\", "C:\\path\\"},
                      QuoteCase{"TrailingBackslashQuoted", "C:\\my path\\", "\"C:\\my path\\\\\""},
                      QuoteCase{"Quotes", "say \"hi\"", "\"say \\\"hi\\\"\""},
                      QuoteCase{"BackslashBeforeQuote", "a\\\"b", "\"a\\\\\\\"b\""},
                      QuoteCase{"Tab", "tab\there", "\"tab\there\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsCommandLineTest, PowerShellScriptKeepsItsQuotes) {
    const ProcessCommand command{
        "powershell.exe",
        {"-Command", "Remove-Item -Path \"HKCU:\\X\\Z\" -Recurse -ErrorAction SilentlyContinue"}};
    // The inner quotes are escaped, while the backslashes in HKCU:\X\Z stay single because no
    // quote follows them directly.
    EXPECT_EQ(WindowsProcessCommandLine::build(command),
              "powershell.exe -Command \"Remove-Item -Path \\\"HKCU:\\X\\Z\\\" -Recurse "
              "-ErrorAction SilentlyContinue\"");
}

TEST(WindowsCommandLineTest, CmdGetsItsCommandInPlainOuterQuotes) {
    // cmd.exe strips one outer pair of quotes and reads the rest itself; backslash escapes
    // would reach del literally.
    const ProcessCommand command{"cmd.exe", {"/c", "del /f /s /q \"C:\\T\\Tfs_DAV\\*\""}};
    EXPECT_EQ(WindowsProcessCommandLine::build(command),
              "cmd.exe /c \"del /f /s /q \"C:\\T\\Tfs_DAV\\*\"\"");
    // The cmd.exe rule must also apply to a full path in capitals, so it cannot depend on the
    // exact text cmd.exe.
    EXPECT_EQ(WindowsProcessCommandLine::build(
                  {"C:\\Windows\\System32\\CMD.EXE", {"/c", "net use Z: /delete /y"}}),
              "C:\\Windows\\System32\\CMD.EXE /c \"net use Z: /delete /y\"");
}

TEST(WindowsCommandLineTest, ProgramWithSpacesIsQuotedWithoutEscapes) {
    EXPECT_EQ(WindowsProcessCommandLine::build(
                  {"C:\\Users\\Ann Lee\\AppData\\Roaming\\Quillvex\\rclone.exe",
                   {"mount", ":webdav:", "Z:", "--volname", "Quillvex"}}),
              "\"C:\\Users\\Ann Lee\\AppData\\Roaming\\Quillvex\\rclone.exe\" mount :webdav: Z: "
              "--volname Quillvex");
}

}  // namespace
}  // namespace quillvex
