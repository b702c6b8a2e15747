#pragma once

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillvex {

/// Lets a freed file-sized buffer be reused by the next request instead of going back to the
/// system at once. glibc's trim threshold adapts to twice the largest block freed so far, so a
/// server sealing and opening 1 MiB files on a few threads hands its buffers back after most
/// requests and page-faults them in again on the next: about a third of its CPU time. Both
/// thresholds are fixed at 32 MiB, the most glibc would adapt the mapping threshold to: up to
/// 32 MiB of freed memory stays with each allocator arena, and larger buffers are mapped and
/// unmapped as before. Each program calls this once, first thing in main.
inline void keepFreedFileBuffers() {
#if defined(__GLIBC__)
    constexpr int kThreshold = 32 << 20;
    mallopt(M_MMAP_THRESHOLD, kThreshold);
    mallopt(M_TRIM_THRESHOLD, kThreshold);
#endif
}

}  // namespace quillvex
