/*
 * Runs the command-line program as child processes and judges it by exit code, output and the
 * files it leaves, for the situations of daily use. A typical test creates a vault, starts a run
 * with serve(), moves files over the returned address and ends the child, which locks the vault.
 * An empty address means that nothing was served. Throughout, exit code 0 stands for success, 1
 * for a refusal and 2 for a command line that is wrong in itself.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "CliTestFixture.h"

namespace quillvex {
namespace {

// Counts line ends, so a last line without one is left out: "a\nb" gives 1. The cast is there
// because std::count returns a signed number.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// What a user meets first: the version, and a usage error that says what was wrong and how
// to read more, without pages of help in between.
TEST_F(CliEndToEndTest, VersionAndUsageErrorsAreShort) {
    auto version = run({"--version"});
    EXPECT_EQ(version->wait(), 0);
    // regex_match has to cover the whole output, so "quillvex-cli 1.2.3\n" passes and any further
    // line or word fails.
    EXPECT_TRUE(std::regex_match(version->out(), std::regex(R"(quillvex-cli \d+\.\d+\.\d+\n)")))
        << version->out();

    struct Case {
        std::vector<std::string> args;
        const char* said;
        const char* synopsis;
    };
    // Each message has to name the word that was wrong. The synopsis is that of the command when
    // it is known, as for "create" and "lock", and the general one for an unknown command.
    for (const Case& c : {Case{{"frobnicate"}, "Unknown command: frobnicate", "COMMAND [options]"},
                          Case{{"create", "--bogus"}, "--bogus", "quillvex-cli create --vault DIR"},
                          Case{{"lock", "--timeout", "soon"}, "--timeout", "quillvex-cli lock"}}) {
        SCOPED_TRACE(c.args.front());
        auto child = run(c.args);
        EXPECT_EQ(child->wait(), 2);
        EXPECT_NE(child->err().find(c.said), std::string::npos) << child->err();
        EXPECT_NE(child->err().find(c.synopsis), std::string::npos) << child->err();
        EXPECT_NE(child->err().find("--help"), std::string::npos) << child->err();
        EXPECT_LE(lineCount(child->err()), 5u) << child->err();
    }
    auto help = run({"--help"});
    // Help that was asked for is a success and goes to standard output, while the usage errors
    // above go to standard error.
    EXPECT_EQ(help->wait(), 0);
    EXPECT_NE(help->out().find("quillvex-cli lock"), std::string::npos);
}

// A vault on a disk that is not mounted: the folder is missing, or an empty mount point stands
// in its place. Serving it would show an empty vault and write a stray one there.
TEST_F(CliEndToEndTest, AVaultWhoseFolderIsGoneIsNotServedAndNothingIsWritten) {
    const auto phrases = createVault(1);
    ASSERT_EQ(phrases.size(), 3u);
    // Moved aside rather than deleted: the end of the test moves it back to the same path.
    std::filesystem::rename(vault, home.path() / "unplugged");
    struct Case {
        const char* name;
        bool emptyMountPoint;
        std::vector<std::string> args;
        std::string input;
    };
    // Password and phrases are the right ones in every case, so the refusal can only come from the
    // state of the folder.
    for (const Case& c : {Case{"unlock, no folder",
                               false,
                               {"unlock", "--no-mount", "--password-stdin"},
                               "correct horse 1\n"},
                          Case{"unlock, empty mount point",
                               true,
                               {"unlock", "--no-mount", "--password-stdin"},
                               "correct horse 1\n"},
                          Case{"recover, empty mount point",
                               true,
                               {"recover", "--no-mount", "--phrases-stdin"},
                               phrases[0] + "\n" + phrases[1] + "\n"}}) {
        SCOPED_TRACE(c.name);
        // Sets up the path anew for each case, since an earlier one may have left a folder there.
        // Removing a path that does not exist is no error.
        std::filesystem::remove_all(vault);
        if (c.emptyMountPoint) std::filesystem::create_directory(vault);
        auto child = run(c.args, c.input);
        EXPECT_EQ(child->wait(), 1) << child->out();
        EXPECT_NE(child->err().find("is missing or holds no vault"), std::string::npos)
            << child->err();
        EXPECT_NE(child->err().find(vault.string()), std::string::npos) << child->err();
        EXPECT_EQ(child->out().find("WebDAV:"), std::string::npos) << "nothing served";
        // The path must be as it was before the run: still absent, or still there and, as checked
        // next, empty.
        EXPECT_EQ(std::filesystem::exists(vault), c.emptyMountPoint);
        if (c.emptyMountPoint) {
            EXPECT_TRUE(std::filesystem::is_empty(vault)) << "nothing written";
        }
    }
    // Once the disk is back, the vault unlocks as before.
    std::filesystem::remove_all(vault);
    // The empty mount point of the last case had to go first, because renaming onto an existing
    // folder does not work on every platform.
    std::filesystem::rename(home.path() / "unplugged", vault);
    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
    EXPECT_FALSE(url.empty()) << child->err();
    child->terminate();
    EXPECT_EQ(child->wait(), 0);
}

// The per-request lines name the files; they are printed only when asked for.
TEST_F(CliEndToEndTest, RequestLinesOnlyWithVerbose) {
    createVault(1);
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        std::vector<std::string> args{"unlock", "--no-mount", "--password-stdin"};
        // Goes in front of the command, as it is an option of the program and not of "unlock".
        if (verbose) args.insert(args.begin(), "--verbose");
        auto [child, url] = serve(args, "correct horse 1\n");
        ASSERT_FALSE(url.empty()) << child->err();
        EXPECT_EQ(upload(url, "named.txt", "text"), 201u);
        if (verbose) {
            // The upload can be answered before the line has come through the child's output, so
            // wait for it before ending the child.
            EXPECT_TRUE(child->waitForOutput("named.txt")) << child->out();
        }
        child->terminate();
        EXPECT_EQ(child->wait(), 0);
        // Compared only after the child has ended, when no more output can follow. The check works
        // both ways: with quiet output the name must be absent.
        EXPECT_EQ(child->out().find("named.txt") != std::string::npos, verbose) << child->out();
    }
}

// A new password seals the same share again: the key, the data and the backup phrases stay.
TEST_F(CliEndToEndTest, PasswdChangesThePasswordAndKeepsTheVaultAndItsPhrases) {
    const auto phrases = createVault(2);
    ASSERT_EQ(phrases.size(), 3u);
    {
        auto [child, url] =
            serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
        ASSERT_FALSE(url.empty()) << child->err();
        EXPECT_EQ(upload(url, "before.txt", "written before"), 201u);
        child->terminate();
        // The serving run has to be over before the snapshot below, so that nothing but passwd can
        // account for a later difference.
        ASSERT_EQ(child->wait(), 0);
    }
    const std::string before = contentOf(vault / "vault.json");

    struct Refusal {
        const char* name;
        std::string input;
        int exitCode;
        const char* said;
    };
    // The input holds the current password on the first line and the new one on the second. In the
    // second case the current password is right, so the five letters of "short" are the only
    // reason to refuse.
    for (const Refusal& r :
         {Refusal{"wrong current password", "not the password\nnew password 22\n", 1,
                  "does not open this vault"},
          Refusal{"new password too short", "correct horse 1\nshort\n", 1, "at least 8"}}) {
        SCOPED_TRACE(r.name);
        auto refused = run({"passwd", "--password-stdin"}, r.input);
        EXPECT_EQ(refused->wait(), r.exitCode);
        EXPECT_NE(refused->err().find(r.said), std::string::npos) << refused->err();
        // Compares every byte of vault.json, so a refusal that rewrites the file with equal
        // meaning fails too.
        EXPECT_EQ(contentOf(vault / "vault.json"), before) << "nothing changed";
    }

    auto changed = run({"passwd", "--password-stdin"}, "correct horse 1\nnew password 22\n");
    ASSERT_EQ(changed->wait(), 0) << changed->err();
    EXPECT_NE(changed->out().find("Password changed."), std::string::npos);

    EXPECT_EQ(run({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n")->wait(), 1)
        << "the old password no longer opens it";
    // The phrases were printed before the change, and the first and third of the three are used.
    // Reading the earlier file back in both passes shows that the new password and the old phrases
    // still lead to the same key.
    for (const bool withPhrases : {false, true}) {
        SCOPED_TRACE(withPhrases ? "two backup phrases" : "the new password");
        auto [child, url] =
            withPhrases ? serve({"recover", "--no-mount", "--phrases-stdin"},
                                phrases[0] + "\n" + phrases[2] + "\n")
                        : serve({"unlock", "--no-mount", "--password-stdin"}, "new password 22\n");
        ASSERT_FALSE(url.empty()) << child->err();
        EXPECT_EQ(download(url, "before.txt"), "written before");
        child->terminate();
        EXPECT_EQ(child->wait(), 0);
    }
}

#ifndef _WIN32
// "status", "lock" and "reset" from another shell, while a run serves the vault.
TEST_F(CliEndToEndTest, AnotherShellSeesTheServedVaultLocksItAndCannotResetItUnasked) {
    createVault(1);
    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
    ASSERT_FALSE(url.empty()) << child->err();
    EXPECT_EQ(upload(url, "kept.txt", "kept"), 201u);

    auto status = run({"status", "--json"});
    ASSERT_EQ(status->wait(), 0);
    const auto json = nlohmann::json::parse(status->out());
    EXPECT_EQ(json["state"], "unlocked");
    // The record names the process that serves the vault, not the "status" command that reads it.
    EXPECT_EQ(json["pid"], child->pid());
    const std::string address = json["address"];
    EXPECT_NE(url.find(address.substr(std::string("http://").size())), std::string::npos)
        << address << " against " << url;
    EXPECT_EQ(address.find("quillvex:"), std::string::npos) << "no login in the record";
    EXPECT_NE(run({"status"})->out().find("state: unlocked\n"), std::string::npos);

    auto reset = run({"reset", "--yes"});
    // --yes only answers the confirmation; it does not override a vault in use.
    EXPECT_EQ(reset->wait(), 1);
    EXPECT_NE(reset->err().find("The vault is unlocked"), std::string::npos) << reset->err();
    EXPECT_TRUE(std::filesystem::exists(vault / "vault.json"));
    EXPECT_EQ(download(url, "kept.txt"), "kept") << "still served";

    auto lock = run({"lock"});
    EXPECT_EQ(lock->wait(), 0) << lock->err();
    EXPECT_NE(lock->out().find("Vault locked."), std::string::npos);
    // No signal is sent here: the serving run ends by itself because the other process asked it to
    // lock, and it still reports success.
    EXPECT_EQ(child->wait(), 0) << child->err();
    EXPECT_NE(child->out().find("Vault locked."), std::string::npos);
    EXPECT_NE(run({"status"})->out().find("state: locked\n"), std::string::npos);
    auto again = run({"lock"});
    // Locking a locked vault is no error, but the message differs, so a script can repeat the
    // command without failing.
    EXPECT_EQ(again->wait(), 0);
    EXPECT_NE(again->out().find("The vault is locked."), std::string::npos);

    // The file written before the lock is in the vault.
    auto [next, nextUrl] = serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
    ASSERT_FALSE(nextUrl.empty());
    EXPECT_EQ(download(nextUrl, "kept.txt"), "kept");
    // --force locks the serving run first, then resets.
    auto forced = run({"reset", "--yes", "--force"});
    EXPECT_EQ(forced->wait(), 0) << forced->err();
    // Waited for before looking at the disk. The serving run ends normally although its vault is
    // being reset.
    EXPECT_EQ(next->wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(vault / "vault.json"));
}
#endif

}  // namespace
}  // namespace quillvex
