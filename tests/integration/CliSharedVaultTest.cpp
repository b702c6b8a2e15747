// Two profiles serving one vault at once through the built quillvex-cli, on a folder of this
// machine and on a directory of a real FTP server: files written through either one, in turns,
// all outlive both runs, and a file both wrote is kept twice.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "CliUser.h"
#include "store/ftp/FtpTestServer.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using testing::CliUser;
using testing::FtpTestServer;
using testing::getText;
using testing::httpRequest;
using testing::putText;

const std::string kSharedPassword = "shared vault pass 5";

enum class Storage { kLocalFolder, kFtp };

class CliSharedVaultTest : public ::testing::TestWithParam<Storage> {
  protected:
    void SetUp() override {
        if (GetParam() == Storage::kFtp) {
            if (!FtpTestServer::python())
                GTEST_SKIP() << "python3 with pyftpdlib (Debian package python3-pyftpdlib) is "
                                "not installed, so no FTP server can run here";
            fs::create_directories(home.path() / "ftp-root");
            server = std::make_unique<FtpTestServer>(home.path() / "ftp-root", home.path());
            server->start();
        }
    }

    /// Makes the vault from the first profile and adopts it from every other one.
    void shareVault(const std::vector<const CliUser*>& users) {
        for (std::size_t u = 0; u < users.size(); ++u) {
            std::unique_ptr<ChildProcess> done;
            if (GetParam() == Storage::kFtp) {
                std::vector<std::string> args = {u == 0 ? "create" : "join",
                                                 "--ftp-host",
                                                 "127.0.0.1",
                                                 "--ftp-port",
                                                 std::to_string(server->port()),
                                                 "--ftp-user",
                                                 FtpTestServer::kUser,
                                                 "--ftp-path",
                                                 "vaults/shared",
                                                 "--password-stdin"};
                if (u == 0) args.insert(args.end(), {"--level", "1"});
                done =
                    users[u]->run(args, kSharedPassword + "\n" + FtpTestServer::kPassword + "\n");
            } else if (u == 0) {
                done = users[u]->run(
                    {"create", "--vault", folder.string(), "--level", "1", "--password-stdin"},
                    kSharedPassword + "\n");
            } else {
                done = users[u]->run({"open", "--vault", folder.string()});
            }
            ASSERT_EQ(done->wait(), 0) << done->err();
        }
    }

    CliUser::Serving serve(const CliUser& user) {
        auto serving =
            user.serve({"unlock", "--no-mount", "--password-stdin"}, kSharedPassword + "\n");
        EXPECT_FALSE(serving.url.empty()) << serving.child->out() << serving.child->err();
        return serving;
    }

    /// The hrefs of the files in the server's root folder, as it sends them (percent-encoded).
    static std::vector<std::string> rootFiles(const std::string& url) {
        const std::string listing = httpRequest("PROPFIND", url, "", {{"Depth", "1"}}).body;
        std::vector<std::string> hrefs;
        const std::regex href(R"(href>/([^<]+[^/<])<)");
        for (std::sregex_iterator it(listing.begin(), listing.end(), href), end; it != end; ++it)
            hrefs.push_back((*it)[1]);
        return hrefs;
    }

    TempDir home;
    fs::path folder = home.path() / "vault";
    std::unique_ptr<FtpTestServer> server;
    CliUser alice{home.path() / "alice"};
    CliUser bob{home.path() / "bob"};
    CliUser carol{home.path() / "carol"};
};

std::string contentOf(const std::string& writer, const std::string& file) {
    return writer + " wrote " + file + " " + std::string(200, writer[0]);
}

TEST_P(CliSharedVaultTest, EveryFileOfTwoServingProfilesOutlivesBoth) {
    shareVault({&alice, &bob, &carol});
    auto a = serve(alice);
    auto b = serve(bob);
    ASSERT_FALSE(a.url.empty() || b.url.empty());

    // Each run stores its index after every write, each time over one the other just stored.
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 3; ++i) {
        for (const auto& [writer, url] : {std::pair{"alice", a.url}, std::pair{"bob", b.url}}) {
            const std::string file = std::string(writer) + "-" + std::to_string(i) + ".txt";
            EXPECT_EQ(putText(url + file, contentOf(writer, file)), 201u) << file;
            expected[file] = contentOf(writer, file);
        }
    }
    // Both write a file of the same name, neither knowing of the other's.
    EXPECT_EQ(putText(a.url + "shared.txt", contentOf("alice", "shared.txt")), 201u);
    EXPECT_EQ(putText(b.url + "shared.txt", contentOf("bob", "shared.txt")), 201u);
    EXPECT_EQ(a.terminate(), 0) << a.child->err();
    EXPECT_EQ(b.terminate(), 0) << b.child->err();

    auto c = serve(carol);
    ASSERT_FALSE(c.url.empty());
    std::set<std::string> shared;
    for (const std::string& href : rootFiles(c.url)) {
        const std::string bytes = getText(c.url + href);
        if (expected.contains(href)) {
            EXPECT_EQ(bytes, expected[href]) << href;
            expected.erase(href);
        } else if (href == "shared.txt" || href.starts_with("shared%20%28conflict%20")) {
            shared.insert(bytes);
        } else {
            ADD_FAILURE() << "unexpected file " << href;
        }
    }
    for (const auto& [lost, text] : expected) ADD_FAILURE() << lost << " is lost";
    EXPECT_EQ(shared, (std::set<std::string>{contentOf("alice", "shared.txt"),
                                             contentOf("bob", "shared.txt")}));
    EXPECT_EQ(c.terminate(), 0) << c.child->err();
}

// Both rename one file, each from its own view, and one deletes its new name: the other name
// still holds the file, since no two entries share a sealed file.
TEST_P(CliSharedVaultTest, TwoRenamesOfOneFileThenADeleteKeepTheOtherName) {
    shareVault({&alice, &bob});
    {
        auto a = serve(alice);
        ASSERT_FALSE(a.url.empty());
        EXPECT_EQ(putText(a.url + "f1.jpg", "the photo"), 201u);
        EXPECT_EQ(a.terminate(), 0) << a.child->err();
    }
    auto a = serve(alice);
    auto b = serve(bob);
    ASSERT_FALSE(a.url.empty() || b.url.empty());
    const auto move = [](const std::string& url, const std::string& to) {
        return httpRequest("MOVE", url + "f1.jpg", {}, {{"Destination", url + to}}).status;
    };
    EXPECT_EQ(move(a.url, "A-renamed.jpg"), 201u);
    EXPECT_EQ(move(b.url, "B-renamed.jpg"), 201u);
    EXPECT_EQ(httpRequest("DELETE", b.url + "B-renamed.jpg").status, 204u);
    EXPECT_EQ(getText(b.url + "A-renamed.jpg"), "the photo");
    EXPECT_EQ(a.terminate(), 0) << a.child->err();
    EXPECT_EQ(b.terminate(), 0) << b.child->err();

    auto c = serve(alice);
    ASSERT_FALSE(c.url.empty());
    EXPECT_EQ(rootFiles(c.url), (std::vector<std::string>{"A-renamed.jpg"}));
    EXPECT_EQ(getText(c.url + "A-renamed.jpg"), "the photo");
    EXPECT_EQ(c.terminate(), 0) << c.child->err();
}

INSTANTIATE_TEST_SUITE_P(Storages, CliSharedVaultTest,
                         ::testing::Values(Storage::kLocalFolder, Storage::kFtp),
                         [](const auto& info) {
                             return info.param == Storage::kFtp ? "Ftp" : "LocalFolder";
                         });

}  // namespace
}  // namespace quillvex
