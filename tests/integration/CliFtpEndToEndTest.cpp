// The built command-line front with a vault in a directory of a real FTP server
// (pyftpdlib on loopback): create, serve, adopt from a second profile.

#include <gtest/gtest.h>

#include <regex>

#include "CliUser.h"
#include "store/ftp/FtpTestServer.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using testing::CliUser;
using testing::filesUnder;
using testing::FtpTestServer;
using testing::getText;
using testing::putText;
using testing::readFileText;

// Differs from FtpTestServer::kPassword, so a run that took the two standard input lines in the
// wrong order would fail rather than pass by luck.
const std::string kFtpVaultPassword = "ftp vault pass 9";
// Written into the test letter as plain text and then searched for in every file on the server; a
// hit there would mean content was stored unsealed.
const std::string kFtpMarker = "ftp-plaintext-81d0";

// GoogleTest builds a new fixture for each test, so each one has its own server, served folder and
// pair of profiles, and no vault carries over from one test to the next.
class CliFtpEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running. The server member exists by then
        // but has no process, so its destructor's stop() returns at once.
        if (!FtpTestServer::python()) {
            GTEST_SKIP() << "python3 with pyftpdlib (Debian package python3-pyftpdlib) is not "
                            "installed, so no "
                            "FTP server can run here";
        }
        // The served folder must exist before start(), which hands it to the server as its root.
        // start() throws if no port is reported, which fails the test before its body runs.
        fs::create_directories(serverRoot);
        server.start();
    }

    // The command comes first and the list stays open at its end, so tests append "--level" or
    // "--force" to it. The port is read at the time of the call, so call this only after
    // server.start().
    std::vector<std::string> ftpOptions(const std::string& command) const {
        return {command,
                "--ftp-host",
                "127.0.0.1",
                "--ftp-port",
                std::to_string(server.port()),
                "--ftp-user",
                FtpTestServer::kUser,
                "--ftp-path",
                "vaults/alpha",
                "--password-stdin"};
    }
    /// Vault password, then FTP password, as lines of standard input.
    static std::string passwords(const std::string& vaultPassword) {
        // The order matters, since the lines are told apart only by position: "ftp vault pass 9",
        // then "s3cret-Pa55", each ended by a newline.
        return vaultPassword + "\n" + FtpTestServer::kPassword + "\n";
    }
    // The local folder behind the "--ftp-path" given in ftpOptions(). Tests look at the stored
    // files here directly, without going through FTP; the two paths must be changed together.
    fs::path remoteVault() const { return serverRoot / "vaults" / "alpha"; }

    // Must stay the first member: the initialisers below use its path, and as members are
    // destroyed in reverse order, the server is killed while its folders still exist.
    TempDir home;
    fs::path serverRoot = home.path() / "ftp-root";
    // The work folder is home itself, not serverRoot, so the command log and error output never
    // appear among the served files that the tests examine.
    FtpTestServer server{serverRoot, home.path()};
    // The two users have separate home folders, so what one learns of the other's vault can only
    // come through the server.
    CliUser alice{home.path() / "alice"};
    CliUser bob{home.path() / "bob"};
};

TEST_F(CliFtpEndToEndTest, CreateServeAndAdoptFromASecondProfile) {
    auto options = ftpOptions("create");
    options.insert(options.end(), {"--level", "1"});
    auto created = alice.run(options, passwords(kFtpVaultPassword));
    ASSERT_EQ(created->wait(), 0) << created->err();
    EXPECT_NE(created->out().find("Backup phrases"), std::string::npos);
    EXPECT_TRUE(fs::exists(remoteVault() / "vault.json"));
    EXPECT_NE(alice.run({"status"})->out().find("storage: ftp\n"), std::string::npos);

    // The FTP password was kept (protected) by the profile: unlocking asks only the vault's.
    auto serving =
        alice.serve({"unlock", "--no-mount", "--password-stdin"}, kFtpVaultPassword + "\n");
    ASSERT_FALSE(serving.url.empty()) << serving.child->out() << serving.child->err();
    // 201 is HTTP's "Created". The served URL already ends in a slash, so the file name is
    // appended as it is.
    EXPECT_EQ(putText(serving.url + "letter.txt", kFtpMarker + " dear bob"), 201u);
    EXPECT_EQ(getText(serving.url + "letter.txt"), kFtpMarker + " dear bob");
    EXPECT_EQ(serving.terminate(), 0) << serving.child->err();
    EXPECT_NE(serving.child->out().find("Vault locked."), std::string::npos);

    // The server holds the key description, the sealed index and sealed blobs only.
    const std::regex blobName("data/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    int blobs = 0;
    for (const auto& file : filesUnder(remoteVault())) {
        // The three searches come before the skip below, so vault.json and the index are checked
        // for leaks too; only the blob name pattern does not apply to them.
        const std::string content = readFileText(remoteVault() / file);
        EXPECT_EQ(content.find(kFtpMarker), std::string::npos) << file;
        EXPECT_EQ(content.find("letter.txt"), std::string::npos) << file;
        EXPECT_EQ(content.find(FtpTestServer::kPassword), std::string::npos) << file;
        if (file == "vault.json" || file == "metadata.json.enc") continue;
        EXPECT_TRUE(std::regex_match(file.generic_string(), blobName)) << file;
        ++blobs;
    }
    // One letter was stored, so one blob is expected. The count also keeps the loop from passing
    // on an empty folder.
    EXPECT_EQ(blobs, 1);
    EXPECT_TRUE(fs::exists(remoteVault() / "metadata.json.enc"));
    // Nor does the profile keep the FTP password in the clear.
    for (const auto& file : filesUnder(alice.home() / "config")) {
        EXPECT_EQ(readFileText(alice.home() / "config" / file).find(FtpTestServer::kPassword),
                  std::string::npos)
            << file;
    }

    // The FTP password is right here and only the vault's is wrong, so the refusal comes from
    // opening the vault, not from the login.
    auto wrong = bob.run(ftpOptions("join"), passwords("not the vault password"));
    EXPECT_EQ(wrong->wait(), 1);
    EXPECT_NE(wrong->err().find("Could not adopt the FTP vault"), std::string::npos)
        << wrong->err();
    // A failed join must leave no half-made profile, and the same user joins with the right
    // password next.
    EXPECT_NE(bob.run({"status"})->out().find("created: no"), std::string::npos);

    auto joined = bob.run(ftpOptions("join"), passwords(kFtpVaultPassword));
    ASSERT_EQ(joined->wait(), 0) << joined->err();
    EXPECT_NE(joined->out().find("FTP vault adopted."), std::string::npos);
    auto bobServing =
        bob.serve({"unlock", "--no-mount", "--password-stdin"}, kFtpVaultPassword + "\n");
    ASSERT_FALSE(bobServing.url.empty()) << bobServing.child->out() << bobServing.child->err();
    EXPECT_EQ(getText(bobServing.url + "letter.txt"), kFtpMarker + " dear bob");
    EXPECT_EQ(bobServing.terminate(), 0);
}

// The new password lives in the server's vault.json, so every device sharing the vault takes
// it at its next unlock.
TEST_F(CliFtpEndToEndTest, APasswordChangedOnOneDeviceOpensTheVaultOnTheOther) {
    auto create = ftpOptions("create");
    create.insert(create.end(), {"--level", "1"});
    ASSERT_EQ(alice.run(create, passwords(kFtpVaultPassword))->wait(), 0);
    ASSERT_EQ(bob.run(ftpOptions("join"), passwords(kFtpVaultPassword))->wait(), 0);
    // Standard input holds the current vault password, then the new one. No FTP password is given,
    // as the profile kept it at creation.
    auto changed =
        alice.run({"passwd", "--password-stdin"}, kFtpVaultPassword + "\nftp new pass 10\n");
    ASSERT_EQ(changed->wait(), 0) << changed->err();
    auto old = bob.run({"unlock", "--no-mount", "--password-stdin"}, kFtpVaultPassword + "\n");
    EXPECT_EQ(old->wait(), 1);
    EXPECT_NE(old->err().find("Incorrect password"), std::string::npos) << old->err();
    // Bob has not joined again since the change; his existing profile must accept the new
    // password.
    auto serving = bob.serve({"unlock", "--no-mount", "--password-stdin"}, "ftp new pass 10\n");
    ASSERT_FALSE(serving.url.empty()) << serving.child->out() << serving.child->err();
    EXPECT_EQ(serving.terminate(), 0);
}

TEST_F(CliFtpEndToEndTest, ExistingRemoteVaultIsKeptWithoutForce) {
    auto options = ftpOptions("create");
    options.insert(options.end(), {"--level", "1"});
    ASSERT_EQ(alice.run(options, passwords(kFtpVaultPassword))->wait(), 0);
    const std::string original = readFileText(remoteVault() / "vault.json");

    // Bob's profile is still empty, so the refusal can only rest on what the server's folder
    // holds.
    auto again = bob.run(options, passwords("another vault pass"));
    EXPECT_EQ(again->wait(), 1);
    EXPECT_NE(again->err().find("already holds a vault; use --force to replace it"),
              std::string::npos)
        << again->err();
    EXPECT_EQ(readFileText(remoteVault() / "vault.json"), original);
}

TEST_F(CliFtpEndToEndTest, CreateForceReplacesTheRemoteVaultByOneThatWorksAtOnce) {
    auto options = ftpOptions("create");
    options.insert(options.end(), {"--level", "1"});
    ASSERT_EQ(alice.run(options, passwords(kFtpVaultPassword))->wait(), 0);
    auto serving =
        alice.serve({"unlock", "--no-mount", "--password-stdin"}, kFtpVaultPassword + "\n");
    ASSERT_FALSE(serving.url.empty()) << serving.child->err();
    EXPECT_EQ(putText(serving.url + "old.txt", "old secret"), 201u);
    ASSERT_EQ(serving.terminate(), 0) << serving.child->err();
    // Collected before the replacement so that each old blob can be checked by its own path
    // afterwards; the folder may hold new ones by then.
    std::vector<fs::path> oldBlobs;
    for (const auto& entry : fs::directory_iterator(remoteVault() / "data"))
        oldBlobs.push_back(entry.path());
    // With no old blobs, the later loop over them would check nothing and still pass.
    ASSERT_FALSE(oldBlobs.empty());

    const std::string newPassword = "replacement pass 7";
    options.push_back("--force");
    auto replaced = bob.run(options, passwords(newPassword));
    ASSERT_EQ(replaced->wait(), 0) << replaced->err();
    for (const auto& blob : oldBlobs) EXPECT_FALSE(fs::exists(blob)) << blob;

    // No join comes between, so "create --force" alone must have left Bob's profile able to open
    // the new vault.
    auto newServing = bob.serve({"unlock", "--no-mount", "--password-stdin"}, newPassword + "\n");
    ASSERT_FALSE(newServing.url.empty()) << newServing.child->err();
    EXPECT_EQ(putText(newServing.url + "new.txt", "new secret"), 201u);
    EXPECT_EQ(getText(newServing.url + "new.txt"), "new secret");
    EXPECT_EQ(newServing.terminate(), 0) << newServing.child->err();
}

TEST_F(CliFtpEndToEndTest, AnFtpProfileIgnoresALeftoverLocalVaultInItsFolder) {
    // Alice's profile first held a local vault; its folder stays behind after the FTP one.
    const fs::path localVault = home.path() / "alice-local";
    const std::string localPassword = "local vault pass 3";
    // Level 2 here against level 1 for the FTP vault lets the "level: 1" check below show which of
    // the two the profile describes.
    ASSERT_EQ(
        alice
            .run({"create", "--vault", localVault.string(), "--level", "2", "--password-stdin"},
                 localPassword + "\n")
            ->wait(),
        0);
    const std::string localJson = readFileText(localVault / "vault.json");
    auto options = ftpOptions("create");
    options.insert(options.end(), {"--level", "1"});
    ASSERT_EQ(alice.run(options, passwords(kFtpVaultPassword))->wait(), 0);
    EXPECT_NE(alice.run({"status"})->out().find("level: 1\n"), std::string::npos);

    // A run that wrongly unlocks is ended rather than left serving.
    auto wrong = alice.serve({"unlock", "--no-mount", "--password-stdin"}, localPassword + "\n");
    EXPECT_TRUE(wrong.url.empty()) << "the local vault's password opens nothing here";
    EXPECT_EQ(wrong.url.empty() ? wrong.wait() : wrong.terminate(), 1) << wrong.child->err();
    auto serving =
        alice.serve({"unlock", "--no-mount", "--password-stdin"}, kFtpVaultPassword + "\n");
    ASSERT_FALSE(serving.url.empty()) << serving.child->out() << serving.child->err();
    EXPECT_EQ(putText(serving.url + "letter.txt", "to the server"), 201u);
    EXPECT_EQ(getText(serving.url + "letter.txt"), "to the server");
    EXPECT_EQ(serving.terminate(), 0) << serving.child->err();
    // Reading and writing through the FTP profile must leave the local vault's key description
    // byte for byte as it was.
    EXPECT_EQ(readFileText(localVault / "vault.json"), localJson);
}

TEST_F(CliFtpEndToEndTest, WrongFtpPasswordIsAClearFailure) {
    auto options = ftpOptions("create");
    options.insert(options.end(), {"--level", "1"});
    // The vault password is valid and only the second line, the FTP login, is wrong.
    auto refused = alice.run(options, kFtpVaultPassword + "\nnot-the-ftp-password\n");
    EXPECT_EQ(refused->wait(), 1);
    EXPECT_FALSE(refused->err().empty());
    EXPECT_EQ(refused->err().find("not-the-ftp-password"), std::string::npos)
        << "no secret in messages";
    // A refused login must leave nothing behind on either side: no vault on the server and no
    // profile for Alice.
    EXPECT_FALSE(fs::exists(remoteVault() / "vault.json"));
    EXPECT_NE(alice.run({"status"})->out().find("created: no"), std::string::npos);
}

TEST_F(CliFtpEndToEndTest, UnlockWhileTheServerIsDownFailsAndLaterSucceeds) {
    auto options = ftpOptions("create");
    options.insert(options.end(), {"--level", "1"});
    ASSERT_EQ(alice.run(options, passwords(kFtpVaultPassword))->wait(), 0);
    // Alice's profile was created with this port. A restart with the default 0 would take a free
    // port that may differ, and her unlock would then look in the wrong place.
    const int port = server.port();
    server.stop();

    auto down = alice.run({"unlock", "--no-mount", "--password-stdin"}, kFtpVaultPassword + "\n");
    EXPECT_EQ(down->wait(), 1) << down->out();
    EXPECT_NE(down->err().find("Could not connect to 127.0.0.1"), std::string::npos) << down->err();
    EXPECT_EQ(down->out().find("WebDAV: "), std::string::npos) << "nothing is served";

    // The same root is served again, so the vault created before the stop is still there, and the
    // failed unlock must not have spoiled the profile.
    server.start({}, port);
    auto serving =
        alice.serve({"unlock", "--no-mount", "--password-stdin"}, kFtpVaultPassword + "\n");
    EXPECT_FALSE(serving.url.empty()) << serving.child->out() << serving.child->err();
    EXPECT_EQ(serving.terminate(), 0);
}

}  // namespace
}  // namespace quillvex
