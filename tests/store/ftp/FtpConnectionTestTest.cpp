/*
 * Runs testFtpConnection against the fixture's live server and checks both its boolean answer and
 * its effect on the server's folders. One test starts with an empty root and compares the whole
 * command log. The other spoils one setting at a time and expects false with nothing created.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "FtpServerFixture.h"
#include "store/ftp/FtpConnectionTest.h"

namespace quillvex::testing {
namespace {

using ::testing::ElementsAre;

using FtpConnectionTest = FtpServerFixture;

TEST_F(FtpConnectionTest, SucceedsAndMakesTheVaultFolderWithoutImageType) {
    EXPECT_TRUE(testFtpConnection(server->settings("/vaults/new/")));

    EXPECT_TRUE(std::filesystem::is_directory(serverRoot / "vaults" / "new"));
    // Each missing folder shows as a failed CWD, an MKD and a second CWD.
    EXPECT_THAT(server->commands(),
                ElementsAre("USER vaultuser", "PASS ****", "PWD", "CWD vaults", "MKD vaults",
                            "CWD vaults", "CWD new", "MKD new", "CWD new", "QUIT"));
}

TEST_F(FtpConnectionTest, AnyFailureGivesFalse) {
    // Port 70000 exceeds 65535 and would wrap to 4464 if cut to 16 bits, so it must be refused,
    // not shortened.
    const std::vector<std::pair<std::string, std::function<void(FtpSettings&)>>> cases = {
        {"wrong password",
         [](FtpSettings& s) { s.password = SecureBytes(std::string_view("nope")); }},
        {"wrong user", [](FtpSettings& s) { s.username = "stranger"; }},
        {"nothing listening", [](FtpSettings& s) { s.port = FtpServerFixture::closedPort(); }},
        {"empty host", [](FtpSettings& s) { s.host.clear(); }},
        {"malformed host", [](FtpSettings& s) { s.host = "bad host/name"; }},
        {"port out of range", [](FtpSettings& s) { s.port = 70000; }},
        {"line break in user", [](FtpSettings& s) { s.username = "vaultuser\r\nNOOP"; }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        FtpSettings settings = server->settings("vaults/alpha");
        change(settings);
        EXPECT_FALSE(testFtpConnection(settings, std::chrono::seconds(3)));
    }
    // Had a case got past the login, the folder walk would have made vaults.
    EXPECT_FALSE(std::filesystem::exists(serverRoot / "vaults"));
}

}  // namespace
}  // namespace quillvex::testing
