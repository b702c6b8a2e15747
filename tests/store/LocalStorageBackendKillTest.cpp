#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "StoreTestSupport.h"
#include "store/LocalStorageBackend.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using test::VaultFixture;

constexpr const char* kItem = "metadata.json.enc";

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return bytes;
}

/// How many bytes of the new version have reached the folder: the largest file there other
/// than the item at its earlier size (the temporary file, or the item itself when a writer
/// changes it in place).
std::uintmax_t bytesWritten(const fs::path& root, std::uintmax_t earlierSize) {
    std::uintmax_t most = 0;
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        std::error_code sizeError;  // a temporary file may be renamed away meanwhile
        const std::uintmax_t size = fs::file_size(it->path(), sizeError);
        if (sizeError || (it->path().filename() == kItem && size == earlierSize)) continue;
        most = std::max(most, size);
    }
    return most;
}

// A writer process killed at several points of replacing a large item: the item is always
// either its earlier or its new version, and the next prepare removes what the writer left.
TEST(LocalStorageBackendKillTest, KilledWriterLeavesTheEarlierItemIntact) {
    TempDir dir;
    LocalStorageBackend backend(dir.path());
    backend.prepare();
    const Bytes earlier = pattern(4096, 1);
    const Bytes later = pattern(std::size_t{64} << 20, 2);

    int killedMidWrite = 0;
    for (const double fraction : {0.0, 0.25, 0.5, 0.75}) {
        SCOPED_TRACE("killed after " + std::to_string(fraction) + " of the bytes");
        backend.write(kItem, earlier);
        const auto killAt =
            std::max<std::uintmax_t>(1, static_cast<std::uintmax_t>(fraction * later.size()));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                LocalStorageBackend(dir.path()).write(kItem, later);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        pid_t ended = 0;
        while (bytesWritten(dir.path(), earlier.size()) < killAt &&
               (ended = ::waitpid(child, &status, WNOHANG)) == 0) {
        }
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
        }
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));

        const Bytes now = backend.read(kItem);
        if (now == earlier) {
            killedMidWrite += WIFSIGNALED(status) ? 1 : 0;
        } else {
            EXPECT_EQ(now.size(), later.size()) << "the item is torn";
            EXPECT_TRUE(now == later) << "the item is neither its earlier nor its new version";
        }
        backend.prepare();
        EXPECT_EQ(VaultFixture::namesIn(dir.path()), (std::set<std::string>{"data", kItem}));
    }
    EXPECT_GT(killedMidWrite, 0) << "every writer finished before it could be killed";
}

}  // namespace
}  // namespace quillvex
