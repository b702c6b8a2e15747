#include <gtest/gtest.h>

#include <fstream>

#include "StoreTestSupport.h"
#include "store/Uuid.h"
#include "store/VaultCheck.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::bytesOf;

class VaultCheckTest : public ::testing::Test, protected test::VaultFixture {
  protected:
    void SetUp() override {
        for (const auto& [path, text] : files) store.writeFile(path, bytesOf(text));
        store.detach();
    }
    VaultCheck checker() { return VaultCheck(*backend, key); }

    const std::map<std::string, std::string> files = {
        {"/a.txt", "alpha"}, {"/docs/b.txt", "beta"}, {"/docs/deep/c.bin", std::string(5000, 'c')}};
};

TEST_F(VaultCheckTest, AHealthyVaultChecksHealthy) {
    const auto report = checker().check();
    EXPECT_TRUE(report.healthy());
    EXPECT_EQ(report.files, files.size());
}

TEST_F(VaultCheckTest, CheckListsEveryProblemAndChangesNothing) {
    const VaultIndex index = storedIndex();
    fs::remove(root() / "data" / index.findFile("/a.txt")->uuid);
    Bytes damaged = blob(index.findFile("/docs/b.txt")->uuid);
    damaged.back() ^= 1;
    LocalStorageBackend(root()).write("data/" + index.findFile("/docs/b.txt")->uuid, damaged);
    const std::string stray = Uuid::random(crypto);
    LocalStorageBackend(root()).write("data/" + stray, crypto.seal(bytesOf("stray"), key));
    std::ofstream(root() / "data" / ".x.tmp-123456").put('x');
    const auto itemsBefore = blobNames();

    const auto report = checker().check();

    EXPECT_FALSE(report.healthy());
    EXPECT_EQ(report.missingBlobs, std::vector<std::string>{"/a.txt"});
    EXPECT_EQ(report.damagedBlobs, std::vector<std::string>{"/docs/b.txt"});
    EXPECT_EQ(report.unreferencedBlobs, std::vector<std::string>{stray});
    EXPECT_EQ(report.leftovers, std::vector<std::string>{"data/.x.tmp-123456"});
    EXPECT_EQ(blobNames(), itemsBefore);
}

TEST_F(VaultCheckTest, RepairOfADeletedIndexBringsEveryFileBackUnderRecovered) {
    // A blob sealed under another key is not this vault's: left alone, never adopted.
    const std::string foreign = Uuid::random(crypto);
    LocalStorageBackend(root()).write("data/" + foreign,
                                      crypto.seal(bytesOf("other"), crypto.randomKey()));
    fs::remove(indexFile());
    EXPECT_EQ(checker().check().index, VaultCheckReport::Index::kAbsent);

    const auto repaired = checker().repair();

    EXPECT_TRUE(repaired.indexRebuilt);
    EXPECT_EQ(repaired.adopted.size(), files.size());
    EXPECT_EQ(repaired.notAdopted, std::vector<std::string>{foreign});
    EXPECT_TRUE(blobNames().contains(foreign));
    attach();
    std::multiset<std::string> recovered;
    for (const auto& child : store.listChildren(VaultCheck::kRecoveredFolder)) {
        EXPECT_EQ(child.path.size(), std::string("/Recovered/2024-01-01 ").size() + 36)
            << child.path;
        recovered.insert(toString(*store.readFile(child.path)));
    }
    std::multiset<std::string> expected;
    for (const auto& [path, text] : files) expected.insert(text);
    EXPECT_EQ(recovered, expected);
    const auto after = checker().check();
    EXPECT_EQ(after.index, VaultCheckReport::Index::kOpened);
    EXPECT_EQ(after.unreferencedBlobs, std::vector<std::string>{foreign});
}

TEST_F(VaultCheckTest, RepairLeavesAnIndexItCannotOpenAndFreshLeftoversAlone) {
    const fs::path stale = root() / ".metadata.json.enc.tmp-000001";
    const fs::path fresh = root() / "data" / ".x.tmp-000002";
    std::ofstream(stale).put('x');
    std::ofstream(fresh).put('x');
    fs::last_write_time(stale, fs::last_write_time(indexFile()) - 48h);

    const auto repaired = checker().repair();
    EXPECT_EQ(repaired.removedLeftovers, std::vector<std::string>{stale.filename().string()});
    EXPECT_TRUE(fs::exists(fresh));

    const Bytes index = rawFile(indexFile());
    key = crypto.randomKey();
    EXPECT_THROW(checker().repair(), StorageError);
    EXPECT_EQ(rawFile(indexFile()), index);
}

}  // namespace
}  // namespace quillvex
