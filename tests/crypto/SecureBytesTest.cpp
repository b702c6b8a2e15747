/*
 * Verifies through Linux's /proc/self/smaps that the memory behind a SecureBytes is excluded from
 * core dumps and, where the lock limit permits, locked in RAM. A helper finds the mapping that
 * holds an address and returns its flags; the test compares them for a small and a large key, and
 * again after another key was freed. Elsewhere the test is skipped.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#ifdef __linux__
#include <sys/resource.h>
#endif

#include "crypto/SecureBytes.h"

namespace quillvex {
namespace {

#ifdef __linux__
/// The kernel's flags ("VmFlags") of the mapping that holds `address`; empty when the system
/// does not report them.
std::string mappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        // A header such as "7f10-7f20 rw-p 0000 00:00 0" has its dash before the first space and
        // its first colon after it. Detail lines such as "Rss: 4 kB" have the colon first, so they
        // fail this test.
        const auto dash = line.find('-');
        const auto space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            line.find(':') > space) {
            const auto begin = std::stoull(line.substr(0, dash), nullptr, 16);
            const auto end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
            // The end address is exclusive. The result stays in force for the detail lines that
            // follow, up to the next header.
            inside = begin <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            // Spaces on both sides let the caller search for a whole flag such as " dd ", even
            // when it is the last one.
            return line.substr(8) + " ";
        }
    }
    return {};
}
#endif

TEST(SecureBytesTest, KeyPagesStayOutOfCoreDumpsAndSwapWhereTheSystemAllows) {
#ifndef __linux__
    GTEST_SKIP() << "the kernel's mapping flags are read from Linux's /proc";
#else
    // One size fits in a page, the other needs several.
    for (const std::size_t size : {std::size_t{32}, std::size_t{10000}}) {
        SCOPED_TRACE(size);
        SecureBytes key(size);
        const std::string flags = mappingFlags(key.data());
        if (flags.empty()) GTEST_SKIP() << "this system reports no mapping flags";
        EXPECT_NE(flags.find(" dd "), std::string::npos) << "dumped with a core: " << flags;
        rlimit locked{};
        // Under a smaller limit locking may be refused, so the flag is only demanded from 64 KiB
        // upwards.
        if (getrlimit(RLIMIT_MEMLOCK, &locked) == 0 && locked.rlim_cur >= 64 * 1024) {
            EXPECT_NE(flags.find(" lo "), std::string::npos) << "not locked: " << flags;
        }
        // Another key's pages are its own: freeing this one leaves the other's untouched.
        SecureBytes other(size);
        const std::string otherFlags = mappingFlags(other.data());
        // Assigning an empty value releases the first key. Page locks apply to whole pages, so
        // keys sharing one would lose protection together.
        key = SecureBytes();
        EXPECT_EQ(mappingFlags(other.data()), otherFlags);
    }
#endif
}

}  // namespace
}  // namespace quillvex
