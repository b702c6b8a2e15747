#pragma once

#include "platform/ProcessRunner.h"

namespace quillvex {

/// Runs children with CreateProcessW and no console window, never through a shell unless
/// the command names one. Every child joins a job object that ends it when this runner (and
/// so the application) goes away.
class WindowsProcessRunner : public ProcessRunner {
  public:
    WindowsProcessRunner();
    ~WindowsProcessRunner() override;
    WindowsProcessRunner(const WindowsProcessRunner&) = delete;
    WindowsProcessRunner& operator=(const WindowsProcessRunner&) = delete;

    int run(const ProcessCommand& command) override;
    std::unique_ptr<ProcessHandle> start(const ProcessCommand& command) override;

  private:
    void* job_;
};

}  // namespace quillvex
