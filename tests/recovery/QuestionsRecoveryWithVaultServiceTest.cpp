#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>

#include "RecordingMount.h"
#include "recovery/QuestionsRecovery.h"
#include "support/MemoryBackend.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"
#include "vault/VaultService.h"

namespace quillvex {
namespace {

// The recovery set-up wired to the vault service as the application wires it: the service's
// vault.json and its held master key.
class QuestionsRecoveryWithVaultServiceTest : public ::testing::Test {
  protected:
    QuestionsRecoveryWithVaultServiceTest() {
        preferences.setText(prefkeys::kVaultPath, (dir.path() / "vault").string());
    }

    TempDir dir;
    PreferencesStore preferences{
        dir.path() / "prefs.json",
        testSecretProtector(dir.path())};
    CryptoEngine crypto;
    RecordingMount mount;
    std::map<std::string, Bytes> ftpItems;
    VaultService service{preferences, crypto, mount, [this](const FtpSettings&) {
                             return std::make_unique<MemoryBackend>(ftpItems);
                         }};
    QuestionsRecovery recovery{service.vaultJson(), crypto, [this] { return service.masterKey(); }};
};

TEST_F(QuestionsRecoveryWithVaultServiceTest, AnswersGiveBackTheMasterKeyOfACreatedVault) {
    service.createVault("correct horse", 1);
    recovery.configureQuestionsRecovery("owner@example.org", {"Pet?", "City?", "Book?"},
                                        {"Rex", "Paris", "Dune"});
    service.lockVault();

    const auto recovered = recovery.recoverMasterKeyWithAnswers({"rex", "PARIS", " dune "});
    ASSERT_TRUE(recovered);
    ASSERT_EQ(mount.keys().size(), 1u);
    EXPECT_TRUE(*recovered == mount.keys()[0]);

    // The key material of creation is still in place beside the recovery members.
    EXPECT_TRUE(service.unlockWithPassword("correct horse"));
    service.lockVault();
    EXPECT_TRUE(service.unlockWithMasterKey(*recovered));
}

TEST_F(QuestionsRecoveryWithVaultServiceTest, StatusFollowsTheVaultFolderOfTheProfile) {
    service.createVault("pw", 1);
    recovery.configureQuestionsRecovery("owner@example.org", {"A?", "B?", "C?"}, {"a", "b", "c"});
    EXPECT_TRUE(recovery.questionsRecoveryStatus().enabled);

    std::filesystem::create_directories(dir.path() / "elsewhere");
    service.setLocalVaultLocation(dir.path() / "elsewhere", "Y:");
    EXPECT_FALSE(recovery.questionsRecoveryStatus().enabled);
    service.setLocalVaultLocation(dir.path() / "vault", "Y:");
    EXPECT_EQ(recovery.questionsRecoveryStatus().email, "owner@example.org");
}

TEST_F(QuestionsRecoveryWithVaultServiceTest, AnFtpProfileLeavesALeftoverLocalVaultJsonAlone) {
    // The profile's folder still holds an earlier local vault with recovery set up.
    service.createVault("local password", 1);
    recovery.configureQuestionsRecovery("owner@example.org", {"A?", "B?", "C?"}, {"a", "b", "c"});
    const auto localFile = dir.path() / "vault" / "vault.json";
    const auto contentOf = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string localJson = contentOf(localFile);

    FtpSettings ftp;
    ftp.host = "127.0.0.1";
    ftp.remotePath = "vaults/alpha";
    service.createFtpVault("ftp password", 1, "Y:", ftp);

    EXPECT_FALSE(recovery.questionsRecoveryStatus().enabled);
    EXPECT_FALSE(recovery.questionsRecoveryStatus().email);
    EXPECT_FALSE(recovery.recoverMasterKeyWithAnswers({"a", "b", "c"}))
        << "the answers of another vault open nothing here";
    try {
        recovery.configureQuestionsRecovery("owner@example.org", {"A?", "B?", "C?"},
                                            {"x", "y", "z"});
        ADD_FAILURE() << "recovery was set up for an FTP vault";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), QuestionsRecovery::kNotLocalMessage);
    }
    recovery.disableQuestionsRecovery();

    EXPECT_EQ(contentOf(localFile), localJson);
    EXPECT_EQ(toString(ftpItems.at("vault.json")).find("questions_recovery"), std::string::npos);
}

}  // namespace
}  // namespace quillvex
