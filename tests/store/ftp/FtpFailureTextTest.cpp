// How a broken or unfriendly server reaches the user: each situation ends in the client's
// fixed text, and no local transfer file stays behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "FtpServerFixture.h"
#include "store/ftp/FtpError.h"

namespace quillvex::testing {
namespace {

using ::testing::IsEmpty;

// Seeds the item that faulty transfers act on and turns a backend failure into text to compare.
class FtpFailureTextTest : public FtpServerFixture {
  protected:
    void SetUp() override {
        FtpServerFixture::SetUp();
        // GTEST_SKIP in the base leaves only the base's SetUp. Without this check the seeding
        // would go on with an empty serverRoot and write under the current directory.
        if (IsSkipped()) return;
        writeLocal(serverRoot / "vaults" / "alpha" / "data" / "item", patternBytes(2000));
    }

    // Runs the operation on a fresh backend and returns the FtpError text. Success gives "(no
    // error)", which matches no expected text, and an exception of another type passes through and
    // fails the test.
    std::string failureOf(const std::function<void(FtpStorageBackend&)>& operation,
                          std::chrono::seconds timeout = std::chrono::seconds(5)) {
        auto store = backend("vaults/alpha", timeout);
        try {
            operation(store);
        } catch (const FtpError& error) {
            return error.what();
        }
        return "(no error)";
    }
};

// One server fault, the operation that provokes it and the exact text the user gets. The name also
// becomes the test's suffix, so it must be unique and made of letters, digits or underscores.
struct FaultCase {
    const char* name;
    const char* fault;  // see ftp_test_server.py
    std::function<void(FtpStorageBackend&)> operation;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in FaultCase's namespace;
// without it a failing case would print as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name << " (" << c.fault << ")";
}

void prepareVault(FtpStorageBackend& b) {
    b.prepare();
}
void readItem(FtpStorageBackend& b) {
    b.read("data/item");
}
// 3000 bytes of 1 differ from the seeded 2000-byte pattern in length and content, so a replaced
// item would be noticed.
void writeItem(FtpStorageBackend& b) {
    b.write("data/item", Bytes(3000, 1));
}
// SetUp already made data, so only a new folder makes the backend send the MKD that the fault
// answers.
void writeInNewFolder(FtpStorageBackend& b) {
    b.write("fresh/item", Bytes(1, 1));
}

class FtpFaultTest : public FtpFailureTextTest, public ::testing::WithParamInterface<FaultCase> {
  protected:
    // The base SetUp calls this when it starts the server, after the parameter has been set.
    std::vector<std::string> serverFaults() const override { return {GetParam().fault}; }
};

TEST_P(FtpFaultTest, ServerReplyMapsToTheClientText) {
    const FaultCase& c = GetParam();
    EXPECT_EQ(failureOf(c.operation), c.expected);
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());
    // A broken upload never touches the item it was meant to replace.
    EXPECT_EQ(readLocal(serverRoot / "vaults" / "alpha" / "data" / "item"), patternBytes(2000));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FtpFaultTest,
    ::testing::Values(
        FaultCase{"UserRefused", "USER=reply:530 No such user.", prepareVault,
                  "Wrong username vaultuser"},
        FaultCase{"PasswordRefused", "PASS=reply:530 Login incorrect.", prepareVault,
                  "Wrong Username/password"},
        FaultCase{"AccountNeeded", "PASS=reply:332 Need account for login.", prepareVault,
                  "Account required"},
        FaultCase{"UnreadableReply", "USER=reply:999 Who knows.", prepareVault,
                  "Illegal Reply Exception"},
        FaultCase{"PassiveRefused", "PASV=reply:502 Passive mode not allowed.", readItem,
                  "Could not start Passive Mode"},
        FaultCase{"PassiveUnreadable", "PASV=reply:227 Entering passive mode (nonsense).", readItem,
                  "Could not start Passive Mode"},
        FaultCase{"DownloadRefused", "RETR=reply:550 Not now.", readItem, "Connection refused. "},
        FaultCase{"UploadRefused", "STOR=reply:553 Not allowed.", writeItem,
                  "Connection refused. "},
        FaultCase{"DownloadBroken", "RETR=exit-mid-transfer", readItem, "Transfer Error."},
        FaultCase{"UploadBroken", "STOR=exit-mid-transfer", writeItem, "Transfer Error."},
        FaultCase{"FolderRefused", "MKD=reply:550 Permission denied.", writeInNewFolder,
                  "Could not enter or create the FTP directory fresh"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

class FtpSilentServerTest : public FtpFailureTextTest {
  protected:
    std::vector<std::string> serverFaults() const override { return {"PASS=silent"}; }
};

TEST_F(FtpSilentServerTest, NoReplyWithinTheTimeoutIsReported) {
    // One second replaces the usual five because the test has to sit out the whole wait.
    EXPECT_EQ(failureOf([](FtpStorageBackend& b) { b.prepare(); }, std::chrono::seconds(1)),
              "Timeout reached for Receiving response !");
}

TEST_F(FtpFailureTextTest, NoListenerMeansCouldNotConnect) {
    const int port = FtpServerFixture::closedPort();
    auto settings = server->settings();
    settings.port = port;
    // Built directly because backend() takes its port from the running server.
    FtpStorageBackend store(settings, std::chrono::seconds(5), tempFolder);
    try {
        store.write("data/item", Bytes(10, 1));
        FAIL() << "write without a server succeeded";
    } catch (const FtpError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Could not connect to 127.0.0.1 (" + std::to_string(port) + ")");
    }
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());
}

}  // namespace
}  // namespace quillvex::testing
