#include <gtest/gtest.h>

#include <algorithm>

#include "store/StoreTestSupport.h"
#include "store/backend/LocalStorageBackend.h"
#include "support/ChildScenario.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using test::VaultFixture;

constexpr const char* kItem = "metadata.json.enc";

constexpr int kKilled = 128 + 9;  // ChildProcess::kill's exit code, on POSIX and Windows

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return bytes;
}

// The writer: replaces the item with a large patterned version, as a store replaces its index.
// Arguments: the folder, the size, the pattern's seed.
const test::ScenarioRegistration kReplaceItemScenario(
    "replace-item", [](const test::ScenarioArgs& args) {
        LocalStorageBackend(args.at(0))
            .write(kItem, pattern(std::stoull(args.at(1)),
                                  static_cast<std::uint8_t>(std::stoi(args.at(2)))));
        return 0;
    });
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
    constexpr std::size_t kLaterSize = std::size_t{64} << 20;
    const Bytes later = pattern(kLaterSize, 2);

    int killedMidWrite = 0;
    for (const double fraction : {0.0, 0.25, 0.5, 0.75}) {
        SCOPED_TRACE("killed after " + std::to_string(fraction) + " of the bytes");
        backend.write(kItem, earlier);
        const auto killAt =
            std::max<std::uintmax_t>(1, static_cast<std::uintmax_t>(fraction * later.size()));
        const auto writer = test::startScenario(
            "replace-item", {dir.path().string(), std::to_string(kLaterSize), "2"});
        while (bytesWritten(dir.path(), earlier.size()) < killAt && writer->running()) {
        }
        writer->kill();
        const int status = writer->wait();
        ASSERT_TRUE(status == kKilled || status == 0) << writer->err();

        const Bytes now = backend.read(kItem);
        if (now == earlier) {
            killedMidWrite += status == kKilled ? 1 : 0;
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
