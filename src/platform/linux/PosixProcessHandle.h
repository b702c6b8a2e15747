#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/ProcessRunner.h"

namespace quillvex {

/// A child started by PosixProcessRunner, reaped by whichever call first sees it end.
class PosixProcessHandle : public ProcessHandle {
  public:
    PosixProcessHandle(pid_t pid, std::chrono::milliseconds terminateGrace);

    pid_t pid() const { return pid_; }

    bool isRunning() override;
    int wait() override;
    std::optional<int> waitFor(std::chrono::milliseconds timeout) override;
    /// SIGTERM, then SIGKILL when the process is still there after the grace period.
    void terminate() noexcept override;
    /// SIGKILL.
    void kill() noexcept override;

  private:
    std::optional<int> reap(bool block);
    void signal(int number);

    const pid_t pid_;
    const std::chrono::milliseconds terminateGrace_;
    std::mutex mutex_;
    std::optional<int> exitCode_;
};

}  // namespace quillvex
