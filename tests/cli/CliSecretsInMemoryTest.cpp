// What a memory dump of the command line gives away: taken while the vault is unlocked it holds
// the master key and no password or share; taken after the lock it holds no key either.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "CliTestFixture.h"
#include "VaultSecrets.h"
#include "crypto/CryptoEngine.h"

namespace quillvex {
namespace {

std::string readAll(const std::filesystem::path& file) {
    std::string bytes(std::filesystem::file_size(file), '\0');
    std::ifstream(file, std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

/// The program's path in PATH; empty when it is not installed.
std::string onPath(const std::string& program) {
    std::istringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const auto candidate = std::filesystem::path(dir) / program;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

class CliSecretsInMemoryTest : public CliEndToEndTest {
  protected:
    /// Dumps the process with gdb's gcore; an empty text when gdb cannot attach (the reason
    /// goes to `why`).
    std::string dump(const std::vector<std::string>& gdbCommands, const std::string& name,
                     std::string& why,
                     const std::function<void(ChildProcess&)>& whileAttached = {}) {
        const auto core = home.path() / name;
        // Symbols are not needed beyond the program's own names, and reading them all is slow.
        // The key's pages are left out of core dumps; this dump shows what the process holds,
        // those pages included.
        std::vector<std::string> args = {gdbPath,  "-nx",
                                         "-batch", "--readnever",
                                         "-iex",   "set auto-solib-add off",
                                         "-iex",   "set dump-excluded-mappings on",
                                         "-p",     std::to_string(cliPid)};
        for (const auto& command : gdbCommands) args.insert(args.end(), {"-ex", command});
        args.insert(args.end(), {"-ex", "gcore " + core.string(), "-ex", "detach"});
        ChildProcess gdb(args);
        if (whileAttached) whileAttached(gdb);
        gdb.wait();
        if (!std::filesystem::exists(core)) {
            why = gdb.out() + gdb.err();
            return {};
        }
        std::string bytes = readAll(core);
        std::filesystem::remove(core);
        return bytes;
    }

    CryptoEngine crypto;
    std::string gdbPath = onPath("gdb");
    pid_t cliPid = -1;
};

TEST_F(CliSecretsInMemoryTest, UnlockedDumpHoldsOnlyTheKeyAndLockedDumpHoldsNothing) {
    if (gdbPath.empty()) GTEST_SKIP() << "gdb (which provides gcore) is not installed";
    // Short enough for a plain string's inline buffer, where a moved-from copy stays behind.
    const std::string password = "Qv-pw-7Hx2k!";
    const auto backups = createVault(2, password);
    ASSERT_EQ(backups.size(), 3u);
    const SecureBytes masterKey =
        crypto.combineShares({SecretString(backups[0]), SecretString(backups[2])});
    const auto shares = test::factorShares(crypto, vault, password);

    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, password + "\n");
    ASSERT_FALSE(url.empty()) << child->err();
    cliPid = child->pid();
    EXPECT_EQ(upload(url, "note.txt", "a note"), 201u);

    std::string why;
    const std::string unlocked = dump({}, "unlocked.core", why);
    if (unlocked.empty()) GTEST_SKIP() << "gdb cannot attach to the command line here: " << why;
    test::expectOnlyTheKeyIn(unlocked, masterKey, password, shares);

    // Stopped when the command is done and locked, before anything is torn down.
    const std::string locked = dump({"handle SIGTERM nostop noprint pass",
                                     "break quillvex::cli::CliServices::~CliServices", "continue"},
                                    "locked.core", why, [&](ChildProcess& gdb) {
                                        // Set means attached; a signal sent while gdb still holds
                                        // the process waits for it to go on.
                                        ASSERT_TRUE(gdb.waitForOutput("Breakpoint 1 at"))
                                            << gdb.out() << gdb.err();
                                        child->signal(SIGTERM);
                                    });
    ASSERT_FALSE(locked.empty()) << why;
    EXPECT_FALSE(test::dumpHolds(locked, masterKey.view())) << "the master key outlived the lock";
    EXPECT_FALSE(test::dumpHolds(locked, password));
    EXPECT_EQ(child->wait(), 0) << child->err();
    EXPECT_NE(child->out().find("Vault locked."), std::string::npos)
        << "the dump was taken after the lock";
}

}  // namespace
}  // namespace quillvex
