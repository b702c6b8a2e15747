#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "StoreTestSupport.h"
#include "platform/AtomicFile.h"
#include "support/ChildScenario.h"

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

using CrashHook = std::function<void(const std::string&, std::span<const std::uint8_t>)>;

/// Where a writer crashes (a hook on the backend of the vault at the given root), and what it
/// was doing then.
struct CrashCase {
    const char* name;
    std::function<CrashHook(const std::filesystem::path& root)> hook;
    std::function<void(VaultStore&)> operation;
};

const std::vector<CrashCase>& crashCases() {
    static const std::vector<CrashCase> cases = {
        {"AfterTheBlobBeforeTheIndexReplace",
         [](const std::filesystem::path&) -> CrashHook {
             return [](const std::string& path, std::span<const std::uint8_t>) {
                 if (path.starts_with("metadata.")) crash();
             };
         },
         [](VaultStore& store) { store.writeFile("/docs/new", bytesOf("new content")); }},
        {"HalfwayThroughTheIndexReplace",
         [](const std::filesystem::path& root) -> CrashHook {
             return [=](const std::string& path, std::span<const std::uint8_t> bytes) {
                 if (path.starts_with("metadata.")) crashHalfwayThrough(root / path, bytes);
             };
         },
         [](VaultStore& store) {
             if (!store.move("/docs", "/papers")) std::_Exit(1);
         }},
        {"HalfwayThroughRewritingABlob",
         [](const std::filesystem::path& root) -> CrashHook {
             return [=](const std::string& path, std::span<const std::uint8_t> bytes) {
                 if (path.starts_with("data/")) crashHalfwayThrough(root / path, bytes);
             };
         },
         [](VaultStore& store) { store.writeFile("/earlier", Bytes(100000, 'x')); }},
        {"HalfwayThroughCreatingABlob",
         [](const std::filesystem::path& root) -> CrashHook {
             return [=](const std::string& path, std::span<const std::uint8_t> bytes) {
                 if (!path.starts_with("data/")) return;
                 std::ofstream torn(root / path, std::ios::binary);
                 torn.write(reinterpret_cast<const char*>(bytes.data()),
                            static_cast<std::streamsize>(bytes.size() / 2));
                 torn.close();
                 crash();
             };
         },
         [](VaultStore& store) { store.writeFile("/docs/new", Bytes(100000, 'y')); }},
    };
    return cases;
}

// The crashing writer. Arguments: the vault's root, its key, the case's number.
const test::ScenarioRegistration kCrashingWriterScenario(
    "crash-store-writer", [](const test::ScenarioArgs& args) {
        const std::filesystem::path root = args.at(0);
        const CrashCase& crashCase = crashCases().at(std::stoul(args.at(2)));
        auto backend = std::make_shared<test::HookedBackend>(root);
        backend->beforeWrite = crashCase.hook(root);
        VaultStore store;
        store.attach(test::keyFromText(args.at(1)), backend);
        crashCase.operation(store);
        return 1;  // the crash point was never reached
    });

/// The parameter is the number of the crash case.
class VaultStoreCrashTest : public ::testing::TestWithParam<std::size_t>,
                            protected test::VaultFixture {
  protected:
    /// Runs the case's operation in a writer process of its own that crashes where the case
    /// says.
    void crashDuring(std::size_t crashCase) {
        const auto writer = test::startScenario(
            "crash-store-writer", {root().string(), test::keyText(key), std::to_string(crashCase)});
        ASSERT_EQ(writer->wait(), test::kCrashed)
            << "the operation never reached the crash point: " << writer->err();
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

// A writer that crashes anywhere in a write leaves the vault as it was before the write.
TEST_P(VaultStoreCrashTest, AWriterThatCrashesLeavesTheEarlierVault) {
    crashDuring(GetParam());
    expectEarlierVault();
}

INSTANTIATE_TEST_SUITE_P(CrashPoints, VaultStoreCrashTest,
                         ::testing::Range<std::size_t>(0, crashCases().size()),
                         [](const auto& info) { return crashCases()[info.param].name; });

}  // namespace
}  // namespace quillvex
