#pragma once

#include <memory>

#include "platform/DriveMounter.h"
#include "platform/ProcessRunner.h"

namespace quillvex {

/// Opens the mounted drive in Windows Explorer: explorer.exe with the drive letter (with its
/// colon) as its only argument. The letter is checked by DriveLetter, so nothing else can
/// reach Explorer's command line.
class WindowsExplorer {
  public:
    explicit WindowsExplorer(std::shared_ptr<ProcessRunner> runner);

    static ProcessCommand command(const DriveLetter& drive);

    /// Starts Explorer without waiting for it (Explorer hands the window to the running shell
    /// and ends). Throws ProcessStartError when explorer.exe cannot be started.
    void open(const DriveLetter& drive);

  private:
    std::shared_ptr<ProcessRunner> runner_;
};

}  // namespace quillvex
