/*
 * Checks that an FTP session's record and output stay free of passwords, and that remote paths are
 * cut into components. The transcript test feeds raw server text to an FtpTranscript by hand and
 * needs no server. The password test runs FtpClient against the live server of FtpServerFixture
 * and inspects captured stderr, the error text and the client's transcript.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "FtpServerFixture.h"
#include "store/ftp/FtpClient.h"
#include "store/ftp/FtpError.h"

namespace quillvex::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Seven recorded replies fold into five exchanges: the split greeting is one with an empty
// command, the 999 inside the 230 block is not taken for a code, and RETR's 150 only sets
// preliminaryReply until 226 closes the exchange.
TEST(FtpTranscriptTest, KeepsOneFinalReplyPerCommandAndNeverThePassword) {
    FtpTranscript transcript;
    transcript.recordReply("220-Welcome\r\n220-to the server\r\n");
    transcript.recordReply("220 Ready.\r\n");
    transcript.recordCommand("USER someone\r\n");
    transcript.recordReply("331 Password please.\r\n");
    transcript.recordCommand("PASS hunter2\r\n");
    transcript.recordReply("230-Line one\r\n  free text 999 inside\r\n230 Logged in.\r\n");
    transcript.recordCommand("RETR item\r\n");
    transcript.recordReply("150 Opening data connection.\r\n");
    transcript.recordReply("226 Done.\r\n");
    transcript.recordReply("421 Going away.\r\n");

    const auto& exchanges = transcript.exchanges();
    ASSERT_EQ(exchanges.size(), 5u);
    EXPECT_EQ(exchanges[0].command, "");
    EXPECT_EQ(exchanges[0].replyCode, 220);
    EXPECT_EQ(exchanges[2].command, "PASS");
    EXPECT_EQ(exchanges[2].replyCode, 230);
    EXPECT_EQ(exchanges[3].command, "RETR item");
    EXPECT_TRUE(exchanges[3].preliminaryReply);
    EXPECT_EQ(exchanges[3].replyCode, 226);
    EXPECT_EQ(exchanges[3].replyText, "Done.");
    EXPECT_EQ(exchanges[4].command, "");  // unsolicited, not taken as RETR's answer
    EXPECT_EQ(exchanges[4].replyCode, 421);
    EXPECT_THAT(transcript.commands(), ElementsAre("USER someone", "PASS", "RETR item"));
}

using FtpClientTest = FtpServerFixture;

TEST_F(FtpClientTest, PasswordAppearsNowhereButOnTheWire) {
    // Whatever libcurl would say in verbose mode must not reach the process's output.
    fflush(stderr);
    // Descriptor 2 itself is swapped, so text written by C libraries is caught as well; the saved
    // duplicate is what puts it back later.
    const int savedStderr = dup(STDERR_FILENO);
    const auto capturePath = tempFolder / "stderr.txt";
    const int capture = open(capturePath.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(capture, STDERR_FILENO);

    FtpClient client(server->settings(), {std::chrono::seconds(5), true});
    const bool found = client.hasFile({"vaults"}, "nothing");
    auto wrong = server->settings();
    wrong.password = SecureBytes(std::string_view("wrong-Pa55word"));
    std::string refusal;
    try {
        // The empty folder list still makes the client log in, which is all this needs to be
        // refused.
        FtpClient(wrong, {std::chrono::seconds(5), true}).enterFolders({});
    } catch (const FtpError& error) {
        refusal = error.what();
    }

    // Text still buffered must be flushed before the swap back, or it would miss the capture file.
    fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    close(capture);
    const Bytes captured = readLocal(capturePath);
    std::filesystem::remove(capturePath);

    EXPECT_FALSE(found);
    EXPECT_EQ(refusal, "Wrong Username/password");
    EXPECT_THAT(toString(captured), Not(HasSubstr(FtpTestServer::kPassword)));
    EXPECT_THAT(toString(captured), Not(HasSubstr("wrong-Pa55word")));
    for (const auto& exchange : client.lastTranscript().exchanges()) {
        EXPECT_THAT(exchange.command, Not(HasSubstr(FtpTestServer::kPassword)));
    }
    EXPECT_THAT(client.lastTranscript().commands(), ::testing::Contains("PASS"));
}

TEST(FtpClientPathTest, SplitPathKeepsOnlyNonEmptyComponents) {
    EXPECT_THAT(FtpClient::splitPath("/a//b/c/"), ElementsAre("a", "b", "c"));
    EXPECT_THAT(FtpClient::splitPath("/"), ::testing::IsEmpty());
    EXPECT_THAT(FtpClient::splitPath("single"), ElementsAre("single"));
}

}  // namespace
}  // namespace quillvex::testing
