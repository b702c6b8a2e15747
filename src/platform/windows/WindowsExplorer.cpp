/*
 * Starts Explorer through the shared process runner and drops the returned handle, since nothing
 * here follows the process afterwards.
 */
#include "platform/windows/WindowsExplorer.h"

namespace quillvex {

WindowsExplorer::WindowsExplorer(std::shared_ptr<ProcessRunner> runner)
    : runner_(std::move(runner)) {}

ProcessCommand WindowsExplorer::command(const DriveLetter& drive) {
    return {"explorer.exe", {drive.text()}};
}

void WindowsExplorer::open(const DriveLetter& drive) {
    runner_->start(command(drive));
}

}  // namespace quillvex
