// The built command-line front serving a vault with the ransomware shield on a folder: after
// its calibration, an alarm must lock the vault and end the run.

#include <gtest/gtest.h>

#include "CliUser.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using testing::CliUser;
using testing::getText;
using testing::isServed;
using testing::putText;
using testing::readFileText;

const std::string kShieldPassword = "correct horse 1";

/// What an encrypting attack does to a folder: rewrite every file and give it an extension
/// nobody uses.
void encryptAndRename(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string scrambled = readFileText(entry.path());
        for (char& c : scrambled) c = static_cast<char>(c ^ 0x5a);
        std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << scrambled;
        fs::rename(entry.path(), entry.path().string() + ".qlkd");
    }
}

class CliShieldEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto created = user.run({"create", "--vault", (home.path() / "vault").string(), "--level",
                                 "1", "--password-stdin"},
                                kShieldPassword + "\n");
        ASSERT_EQ(created->wait(), 0) << created->err();
        fs::create_directories(watched);
        for (int i = 0; i < 300; ++i) {
            std::ofstream(watched / ("doc" + std::to_string(i) + ".txt"))
                << "quarterly figures " << i << '\n';
        }
    }

    TempDir home;
    CliUser user{home.path()};
    fs::path watched = home.path() / "documents";
};

// Calibration takes thirty one-second samples by design, so this run lasts about 35 s.
//
// At the lowest sensitivity the first scored second after a calibration on a quiet folder
// raises the alarm (every such second scores 0.5), which makes the lockdown path certain;
// the attack that follows is what a real alarm would look like, not what decides it.
TEST_F(CliShieldEndToEndTest, AlarmLocksTheVaultAndEndsTheRunWithoutLosingFiles) {
    ASSERT_EQ(user.run({"config", "set", "monitor_sensitivity", "0.30"})->wait(), 0);
    auto serving =
        user.serve({"unlock", "--no-mount", "--password-stdin", "--shield", watched.string()},
                   kShieldPassword + "\n");
    ASSERT_FALSE(serving.url.empty()) << serving.child->out() << serving.child->err();
    EXPECT_EQ(putText(serving.url + "kept.txt", "written before the alarm"), 201u);

    ASSERT_TRUE(serving.child->waitForOutput("Shield: Calibration complete. Monitoring active.\n",
                                             std::chrono::seconds(60)))
        << serving.child->out();
    encryptAndRename(watched);

    // The run ends by itself: no signal is sent.
    EXPECT_EQ(serving.wait(), 0) << serving.child->err();
    const std::string out = serving.child->out();
    const auto alert = out.find("Shield: ALERT: ANOMALOUS ACTIVITY DETECTED!\n");
    ASSERT_NE(alert, std::string::npos) << out;
    EXPECT_NE(out.find("Vault locked.\n", alert), std::string::npos) << out;
    EXPECT_NE(out.find("were dropped on purpose: they may be the attack's own writes.", alert),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Shield: Calibrating: 29/30 samples logged.\n"), std::string::npos) << out;
    EXPECT_FALSE(isServed(serving.url)) << "no longer served";

    auto again = user.serve({"unlock", "--no-mount", "--password-stdin"}, kShieldPassword + "\n");
    ASSERT_FALSE(again.url.empty()) << again.child->err();
    EXPECT_EQ(getText(again.url + "kept.txt"), "written before the alarm");
    EXPECT_EQ(again.terminate(), 0);
}

}  // namespace
}  // namespace quillvex
