/*
 * Checks that opening a drive hands an explorer.exe command to the injected process runner, which
 * records it instead of launching anything. The tests then read the runner's record or expect its
 * error.
 */
#include <gtest/gtest.h>

#include "platform/RecordingProcessRunner.h"
#include "platform/windows/WindowsExplorer.h"

namespace quillvex {
namespace {

TEST(WindowsExplorerTest, StartsExplorerWithTheDriveLetterAsItsOnlyArgument) {
    auto runner = std::make_shared<RecordingProcessRunner>();
    WindowsExplorer explorer(runner);
    explorer.open(DriveLetter::parse("Z:"));
    // The lower-case letter is expected back as y:, so neither parse() nor open() may change its
    // case.
    explorer.open(DriveLetter::parse("y:"));
    // Started, not run: the application does not wait for Explorer.
    EXPECT_EQ(runner->steps, (std::vector<RecordingProcessRunner::Step>{
                                 RecordingProcessRunner::started({"explorer.exe", {"Z:"}}),
                                 RecordingProcessRunner::started({"explorer.exe", {"y:"}})}));
}

TEST(WindowsExplorerTest, ExplorerThatCannotStartIsReported) {
    auto runner = std::make_shared<RecordingProcessRunner>();
    // The hook throws in place of a start, so open() has to let ProcessStartError through.
    runner->onStart = [](const ProcessCommand&) { throw ProcessStartError("no explorer.exe"); };
    WindowsExplorer explorer(runner);
    EXPECT_THROW(explorer.open(DriveLetter::parse("Z:")), ProcessStartError);
}

}  // namespace
}  // namespace quillvex
