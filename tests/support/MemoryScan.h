#pragma once

// What a core dump or a swapped-out page would show of a secret: every readable byte of this
// process, searched for the secret's bytes (the test's own copy is kept masked, so that a
// finding is a copy the code under test left behind), or of a process that the test started.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#endif

namespace quillvex::test {

/// A secret held as two random-looking halves: neither holds the secret's bytes, which exist
/// only in registers while it is compared or handed out.
class MaskedSecret {
  public:
    explicit MaskedSecret(std::span<const std::uint8_t> secret)
        : pad_(secret.size()), masked_(secret.size()) {
        std::random_device random;
        for (std::size_t i = 0; i < secret.size(); ++i) {
            pad_[i] = static_cast<std::uint8_t>(random());
            masked_[i] = static_cast<std::uint8_t>(secret[i] ^ pad_[i]);
        }
    }

    std::size_t size() const { return masked_.size(); }
    std::uint8_t at(std::size_t i) const { return static_cast<std::uint8_t>(masked_[i] ^ pad_[i]); }

    /// Writes the secret into `out` (of size() bytes), for a call that takes it.
    void revealInto(std::span<std::uint8_t> out) const {
        for (std::size_t i = 0; i < size(); ++i) out[i] = at(i);
    }

    /// Where in `bytes` the secret starts, or npos.
    std::size_t findIn(std::span<const std::uint8_t> bytes) const {
        if (size() == 0 || bytes.size() < size()) return npos;
        const std::uint8_t first = at(0);
        const std::uint8_t* const begin = bytes.data();
        const std::uint8_t* const last = begin + (bytes.size() - size());
        for (const std::uint8_t* p = begin; p <= last; ++p) {
            p = static_cast<const std::uint8_t*>(std::memchr(p, first, last - p + 1));
            if (p == nullptr) return npos;
            std::size_t i = 1;
            while (i < size() && p[i] == at(i)) ++i;
            if (i == size()) return static_cast<std::size_t>(p - begin);
        }
        return npos;
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  private:
    std::vector<std::uint8_t> pad_;
    std::vector<std::uint8_t> masked_;
};

namespace memoryscan_detail {

struct Region {
    std::uintptr_t begin;
    std::uintptr_t end;
};

/// The readable memory of a process: this one, or one that this test started (a child may be
/// read by its parent; on Linux as root, or by a process allowed to trace it).
class ProcessMemory {
  public:
#ifdef _WIN32
    ProcessMemory() : process_(GetCurrentProcess()), own_(true) {}
    explicit ProcessMemory(unsigned long pid)
        : process_(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid)) {}
    ~ProcessMemory() {
        if (!own_ && process_ != nullptr) CloseHandle(process_);
    }
    bool opened() const {
        return process_ != nullptr;
    }
#else
    ProcessMemory() : ProcessMemory("self") {}
    explicit ProcessMemory(long pid) : ProcessMemory(std::to_string(pid)) {}
    ~ProcessMemory() {
        if (mem_ >= 0) ::close(mem_);
    }
    bool opened() const {
        return mem_ >= 0;
    }
#endif
    ProcessMemory(const ProcessMemory&) = delete;
    ProcessMemory& operator=(const ProcessMemory&) = delete;

    /// Reads [address, address + size) into `out`; false where it cannot be read.
    bool read(std::uintptr_t address, std::size_t size, std::uint8_t* out) const {
#ifdef _WIN32
        SIZE_T read = 0;
        return ReadProcessMemory(process_, reinterpret_cast<LPCVOID>(address), out, size, &read) &&
               read == size;
#else
        // Through /proc/<pid>/mem, which answers an error for a page that cannot be read where
        // a plain load would fault.
        return mem_ >= 0 &&
               ::pread(mem_, out, size, static_cast<off_t>(address)) == static_cast<ssize_t>(size);
#endif
    }

    std::vector<Region> readableRegions() const {
        std::vector<Region> regions;
#ifdef _WIN32
        MEMORY_BASIC_INFORMATION info{};
        std::uintptr_t address = 0;
        while (VirtualQueryEx(process_, reinterpret_cast<LPCVOID>(address), &info, sizeof info) ==
               sizeof info) {
            const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                   PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                                   PAGE_EXECUTE_WRITECOPY;
            const auto begin = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
            if (info.State == MEM_COMMIT && (info.Protect & readable) &&
                !(info.Protect & PAGE_GUARD)) {
                regions.push_back({begin, begin + info.RegionSize});
            }
            if (begin + info.RegionSize <= address) break;
            address = begin + info.RegionSize;
        }
#else
        std::ifstream maps("/proc/" + which_ + "/maps");
        std::string line;
        while (std::getline(maps, line)) {
            std::istringstream fields(line);
            std::string range, permissions, offset, device, inode, name;
            fields >> range >> permissions >> offset >> device >> inode >> name;
            // The kernel's own pages hold nothing of this process's making.
            if (permissions.empty() || permissions[0] != 'r' || name == "[vvar]" ||
                name == "[vsyscall]") {
                continue;
            }
            const auto dash = range.find('-');
            regions.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                               std::stoull(range.substr(dash + 1), nullptr, 16)});
        }
#endif
        return regions;
    }

  private:
#ifdef _WIN32
    HANDLE process_;
    bool own_ = false;
#else
    explicit ProcessMemory(std::string which)
        : which_(std::move(which)),
          mem_(::open(("/proc/" + which_ + "/mem").c_str(), O_RDONLY | O_CLOEXEC)) {}
    std::string which_;
    int mem_;
#endif
};

}  // namespace memoryscan_detail

/// Every readable byte of the process `pid`, a process this test started, region after region
/// (as a core dump holds them); empty when it cannot be read.
inline std::string processMemoryOf(long pid) {
    const memoryscan_detail::ProcessMemory memory(pid);
    std::string bytes;
    if (!memory.opened()) return bytes;
    for (const auto& region : memory.readableRegions()) {
        constexpr std::size_t kChunk = 1 << 20;
        for (std::uintptr_t at = region.begin; at < region.end; at += kChunk) {
            const std::size_t size =
                static_cast<std::size_t>(std::min<std::uintptr_t>(kChunk, region.end - at));
            const std::size_t end = bytes.size();
            bytes.resize(end + size);
            if (!memory.read(at, size, reinterpret_cast<std::uint8_t*>(bytes.data() + end)))
                bytes.resize(end);
        }
    }
    return bytes;
}

/// Whether any readable memory of this process holds the secret; `where` tells the address.
inline bool processMemoryHolds(const MaskedSecret& secret, std::uintptr_t* where = nullptr) {
    using namespace memoryscan_detail;
    constexpr std::size_t kChunk = 1 << 20;
    // Chunks overlap by the secret's size less one, so that a copy across a border is found.
    const std::size_t overlap = secret.size() - 1;
    std::vector<std::uint8_t> buffer(kChunk + overlap);
    bool found = false;
    const ProcessMemory memory;
    for (const Region& region : memory.readableRegions()) {
        for (std::uintptr_t at = region.begin; at < region.end && !found; at += kChunk) {
            const std::size_t size = static_cast<std::size_t>(
                std::min<std::uintptr_t>(kChunk + overlap, region.end - at));
            if (!memory.read(at, size, buffer.data())) continue;
            const std::size_t offset = secret.findIn({buffer.data(), size});
            if (offset == MaskedSecret::npos) continue;
            found = true;
            if (where != nullptr) *where = at + offset;
        }
    }
    // What the buffer read must not be what the next scan finds.
    volatile std::uint8_t* wipe = buffer.data();
    for (std::size_t i = 0; i < buffer.size(); ++i) wipe[i] = 0;
    return found;
}

}  // namespace quillvex::test
