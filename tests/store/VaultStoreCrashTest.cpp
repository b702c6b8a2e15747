#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "StoreTestSupport.h"
#include "platform/AtomicFile.h"

namespace quillvex {
namespace {

using test::bytesOf;
using test::crash;
using test::filePaths;

/// Starts an atomic replace of `path` under the vault root, writes half of `bytes`, and dies.
[[noreturn]] void crashHalfwayThrough(const std::filesystem::path& path,
                                      std::span<const std::uint8_t> bytes) {
    auto* file = new AtomicFile(path);  // never destroyed: the torn temporary stays behind
    file->write(bytes.first(bytes.size() / 2));
    crash();
}

class VaultStoreCrashTest : public ::testing::Test, protected test::VaultFixture {
  protected:
    /// Runs `operation` in a child process whose backend crashes where `hook` says, then
    /// checks that the vault opens with the index from before the operation.
    void crashDuring(
        const std::function<void(const std::string&, std::span<const std::uint8_t>)>& hook,
        const std::function<void()>& operation) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            backend->beforeWrite = hook;
            try {
                operation();
            } catch (...) {
            }
            ::_exit(1);  // the crash point was never reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 42) << "the operation never reached the crash point";
    }

    void SetUp() override {
        store.writeFile("/earlier", bytesOf("earlier content"));
        store.writeFile("/docs/kept", bytesOf("kept content"));
        store.detach();
    }

    void expectEarlierVault() {
        auto reopened = reopen();
        EXPECT_FALSE(reopened->storedIndexNotOpenable());
        EXPECT_EQ(filePaths(reopened->indexSnapshot()),
                  (std::vector<std::string>{"/earlier", "/docs/kept"}));
        EXPECT_EQ(reopened->readFile("/earlier"), bytesOf("earlier content"));
        EXPECT_EQ(reopened->readFile("/docs/kept"), bytesOf("kept content"));
        EXPECT_EQ(rootItems(), (std::set<std::string>{"data", "metadata.json.enc"}));
        // A torn temporary in "data" looks like another writer's upload under way until it
        // is a day older than the stored index; the orphan collection takes it then.
        reopened->awaitCollection();
        for (const auto& name : blobNames()) {
            if (!AtomicFile::isTemporaryName(name)) continue;
            const std::filesystem::path item = root() / "data" / name;
            std::filesystem::last_write_time(
                item, std::filesystem::last_write_time(indexFile()) - std::chrono::hours(25));
        }
        reopened->collectOrphans();
        for (const auto& name : blobNames())
            EXPECT_FALSE(AtomicFile::isTemporaryName(name)) << name;
    }
};

TEST_F(VaultStoreCrashTest, CrashAfterBlobBeforeIndexReplace) {
    crashDuring(
        [](const std::string& path, std::span<const std::uint8_t>) {
            if (path.starts_with("metadata.")) crash();
        },
        [&] {
            attach();
            store.writeFile("/docs/new", bytesOf("new content"));
        });
    expectEarlierVault();
}

TEST_F(VaultStoreCrashTest, CrashHalfwayThroughIndexReplace) {
    crashDuring(
        [&](const std::string& path, std::span<const std::uint8_t> bytes) {
            if (path.starts_with("metadata.")) crashHalfwayThrough(root() / path, bytes);
        },
        [&] {
            attach();
            ASSERT_TRUE(store.move("/docs", "/papers"));
        });
    expectEarlierVault();
}

TEST_F(VaultStoreCrashTest, CrashHalfwayThroughRewritingABlob) {
    crashDuring(
        [&](const std::string& path, std::span<const std::uint8_t> bytes) {
            if (path.starts_with("data/")) crashHalfwayThrough(root() / path, bytes);
        },
        [&] {
            attach();
            store.writeFile("/earlier", Bytes(100000, 'x'));
        });
    expectEarlierVault();
}

TEST_F(VaultStoreCrashTest, CrashHalfwayThroughCreatingABlob) {
    crashDuring(
        [&](const std::string& path, std::span<const std::uint8_t> bytes) {
            if (!path.starts_with("data/")) return;
            std::ofstream torn(root() / path, std::ios::binary);  // written in place: no temporary
            torn.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size() / 2));
            torn.close();
            crash();
        },
        [&] {
            attach();
            store.writeFile("/docs/new", Bytes(100000, 'y'));
        });
    expectEarlierVault();
}

}  // namespace
}  // namespace quillvex
