#pragma once

#include "platform/HardwareCommandRunner.h"

namespace quillvex {

/// Runs a diagnostic command with CreateProcessW, without a console window, and reads its
/// standard output through a pipe until it ends. Windows only.
class WindowsHardwareCommandRunner : public HardwareCommandRunner {
  public:
    HardwareCommandOutput run(const ProcessCommand& command) override;
};

}  // namespace quillvex
