#pragma once

#include <string>

#include "platform/ProcessRunner.h"

namespace quillvex {

/// What a finished diagnostic command printed, and how it ended.
struct HardwareCommandOutput {
    int exitCode = 0;
    std::string standardOutput;
};

/// Runs a diagnostic command (program and arguments as data, never through a shell) to its
/// end and keeps what it printed on its standard output. The process runner discards
/// output; device listings are read from it, hence this separate facility.
class HardwareCommandRunner {
  public:
    virtual ~HardwareCommandRunner() = default;

    /// Blocks until the command has ended. Throws ProcessStartError when it cannot be run.
    virtual HardwareCommandOutput run(const ProcessCommand& command) = 0;
};

}  // namespace quillvex
