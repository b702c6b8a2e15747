#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quillvex {

/// Asks the kernel to back a large buffer with transparent huge pages before it is first
/// written. A file-sized buffer otherwise costs one page fault per 4 KiB when it is filled,
/// which on a virtual machine under load takes longer than sealing or opening the data. Only
/// a hint: buffers under 4 MiB and systems without the facility are left as they are.
inline void adviseHugePages(void* data, std::size_t length) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (data == nullptr || length < 2 * kHugePage) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const auto first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const auto last = (begin + length) & ~(kHugePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)length;
#endif
}

}  // namespace quillvex
