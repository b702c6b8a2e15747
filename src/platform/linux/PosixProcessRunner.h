#pragma once

#include <chrono>

#include "platform/ProcessRunner.h"

namespace quillvex {

/// Runs children with fork and exec (never through a shell), from the process-wide spawner
/// thread so that each child ends when this application ends.
class PosixProcessRunner : public ProcessRunner {
  public:
    static constexpr std::chrono::milliseconds kDefaultTerminateGrace{5000};

    explicit PosixProcessRunner(std::chrono::milliseconds terminateGrace = kDefaultTerminateGrace);

    int run(const ProcessCommand& command) override;
    std::unique_ptr<ProcessHandle> start(const ProcessCommand& command) override;

  private:
    std::chrono::milliseconds terminateGrace_;
};

}  // namespace quillvex
