#pragma once

namespace quillvex {

/// One question about the machine's devices, such as "is there a camera?". Blocking; any
/// failure is raised, and the scan that asked reads it as "not detected".
class HardwareProbe {
  public:
    virtual ~HardwareProbe() = default;

    virtual bool present() = 0;
};

}  // namespace quillvex
