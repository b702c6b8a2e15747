// What the command line's memory holds while it serves an unlocked vault, read live from the
// running process (ReadProcessMemory on Windows, /proc/<pid>/mem on Linux): the master key, and
// no password or share of a factor. On Linux gdb also dumps it before and after the lock
// (CliSecretsInMemoryTest); this reading needs no debugger, so it runs on Windows too.
#include <gtest/gtest.h>

#include "CliTestFixture.h"
#include "VaultSecrets.h"
#include "crypto/CryptoEngine.h"
#include "support/MemoryScan.h"

namespace quillvex {
namespace {

using CliLiveMemoryTest = CliEndToEndTest;

TEST_F(CliLiveMemoryTest, AServingRunHoldsTheKeyAndNoPasswordOrShare) {
    // Short enough for a plain string's inline buffer, where a moved-from copy stays behind.
    const std::string password = "Qv-pw-4Kd9m!";
    const auto backups = createVault(2, password);
    ASSERT_EQ(backups.size(), 3u);
    CryptoEngine crypto;
    const SecureBytes masterKey =
        crypto.combineShares({SecretString(backups[0]), SecretString(backups[2])});
    const auto shares = test::factorShares(crypto, vault, password);

    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, password + "\n");
    ASSERT_FALSE(url.empty()) << child->err();
    EXPECT_EQ(upload(url, "note.txt", "a note"), 201u);

    const std::string memory = test::processMemoryOf(child->pid());
    if (memory.empty()) GTEST_SKIP() << "the command line's memory cannot be read here";
    test::expectOnlyTheKeyIn(memory, masterKey, password, shares);
    child->terminate();
    EXPECT_EQ(child->wait(), 0) << child->err();
}

}  // namespace
}  // namespace quillvex
