#pragma once

#include "platform/ProcessRunner.h"

namespace quillvex {

/// A child started by WindowsProcessRunner. Owns the process handle (a HANDLE).
class WindowsProcessHandle : public ProcessHandle {
  public:
    explicit WindowsProcessHandle(void* process);
    ~WindowsProcessHandle() override;
    WindowsProcessHandle(const WindowsProcessHandle&) = delete;
    WindowsProcessHandle& operator=(const WindowsProcessHandle&) = delete;

    bool isRunning() override;
    int wait() override;
    std::optional<int> waitFor(std::chrono::milliseconds timeout) override;
    /// Windows has no polite request to end a windowless process: it is terminated at once.
    void terminate() noexcept override;
    void kill() noexcept override;

  private:
    void* process_;
};

}  // namespace quillvex
