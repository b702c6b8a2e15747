/*
 * Calls the Linux host by channel and method name, as a caller would, and checks the JSON it
 * answers: disk space against the system's own figures, an empty answer, and an exception for
 * requests it cannot serve.
 */
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "platform/linux/LinuxNativeHost.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

TEST(LinuxNativeHostTest, DiskSpaceOfTheLocationsFileSystem) {
    TempDir folder;
    LinuxNativeHost host;
    const auto answer =
        host.invokeMethod("quillvex/winfsp", "getDiskSpace", folder.path().string());
    ASSERT_TRUE(answer.is_object());
    ASSERT_TRUE(answer["total"].is_number_integer());
    ASSERT_TRUE(answer["free"].is_number_integer());
    struct statvfs info {};
    ASSERT_EQ(::statvfs(folder.path().c_str(), &info), 0);
    // f_blocks counts units of f_frsize bytes, so the product is the size in bytes.
    EXPECT_EQ(answer["total"].get<std::uint64_t>(),
              static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize);
    // Free space moves while other programs write; it must be the user's share of it.
    const auto free = answer["free"].get<std::uint64_t>();
    // f_bavail leaves out the blocks reserved for root, which f_bfree would include.
    const auto expectedFree = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    EXPECT_LE(free, answer["total"].get<std::uint64_t>());
    // The two readings are taken at different moments, hence the leeway of 256 MiB.
    EXPECT_NEAR(static_cast<double>(free), static_cast<double>(expectedFree), 256.0 * 1024 * 1024);
}

TEST(LinuxNativeHostTest, RefreshShellAnswersNothing) {
    LinuxNativeHost host;
    EXPECT_TRUE(host.invokeMethod("quillvex/winfsp", "refreshShell").is_null());
}

TEST(LinuxNativeHostTest, RequestsItCannotServeFail) {
    LinuxNativeHost host;
    // Each row breaks one thing: an unserved channel, a folder that does not exist, a number for a
    // path, an unknown method. The last has a valid method and path, so only its channel can be
    // refused.
    const std::tuple<const char*, const char*, nlohmann::json> cases[] = {
        {"quillvex/windows_hello", "authenticate", nullptr},
        {"quillvex/winfsp", "getDiskSpace", "/no/such/folder/anywhere"},
        {"quillvex/winfsp", "getDiskSpace", 42},
        {"quillvex/winfsp", "unknownMethod", nullptr},
        {"other/channel", "getDiskSpace", "/"},
    };
    for (const auto& [channel, method, argument] : cases) {
        EXPECT_THROW(host.invokeMethod(channel, method, argument), NativeHostError) << method;
    }
    EXPECT_NE(makeNativeHost(), nullptr);
}

}  // namespace
}  // namespace quillvex
