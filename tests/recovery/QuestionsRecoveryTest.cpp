#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "crypto/Base64.h"
#include "recovery/QuestionsRecovery.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

using Json = nlohmann::ordered_json;

const SecurityQuestionTexts kQuestions = {std::string(kSecurityQuestions[0]),
                                          std::string(kSecurityQuestions[4]),
                                          std::string(kSecurityQuestions[4])};
const SecurityAnswers kAnswers = {"Rex", "Elm Street", "Dune"};

class QuestionsRecoveryTest : public ::testing::Test {
  protected:
    std::filesystem::path file() const { return folder.path() / "vault.json"; }

    void writeRaw(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
    std::string readRaw() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    Json readJson() const { return Json::parse(readRaw()); }

    void configure(const SecurityAnswers& answers = kAnswers) {
        recovery.configureQuestionsRecovery("Owner@Example.org", kQuestions, answers);
    }

    TempDir folder;
    VaultJsonFile vaultJson{[this] { return folder.path(); }};
    CryptoEngine crypto;
    std::optional<SecureBytes> heldKey = crypto.randomKey();
    QuestionsRecovery recovery{vaultJson, crypto, [this] { return heldKey; }};
};

TEST_F(QuestionsRecoveryTest, StoresTheRecoveryMembersBesideTheOthers) {
    writeRaw(R"({"vault_created":true,"auth_level":2,"password_salt":"c2FsdA=="})");
    configure();

    const Json stored = readJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"vault_created", "auth_level", "password_salt",
                                        "questions_recovery_enabled", "questions_recovery_email",
                                        "questions_recovery_questions", "questions_recovery_salt",
                                        "questions_recovery_encrypted_master_key"}));
    EXPECT_EQ(stored["auth_level"], 2);
    EXPECT_EQ(stored["questions_recovery_enabled"], true);
    EXPECT_EQ(stored["questions_recovery_email"], "Owner@Example.org");
    EXPECT_EQ(stored["questions_recovery_questions"],
              Json::array({kQuestions[0], kQuestions[1], kQuestions[2]}));
    EXPECT_EQ(base64::decode(stored["questions_recovery_salt"].get<std::string>()).size(), 16u);
    EXPECT_EQ(
        base64::decode(stored["questions_recovery_encrypted_master_key"].get<std::string>()).size(),
        60u);
    EXPECT_EQ(readRaw().find('\n'), std::string::npos);  // compact
    EXPECT_EQ(readRaw().find(base64::encode(heldKey->span())), std::string::npos);

    const auto status = recovery.questionsRecoveryStatus();
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.email, "Owner@Example.org");
    EXPECT_EQ(status.questions, std::vector<std::string>(kQuestions.begin(), kQuestions.end()));
}

TEST_F(QuestionsRecoveryTest, AnswersOpenTheKeyRegardlessOfCaseAndBlanksButNotInAnotherOrder) {
    configure();
    const auto recovered = recovery.recoverMasterKeyWithAnswers({"  rEX", "ELM STREET ", "\tdune"});
    ASSERT_TRUE(recovered);
    EXPECT_TRUE(*recovered == *heldKey);

    EXPECT_FALSE(recovery.recoverMasterKeyWithAnswers({"Elm Street", "Rex", "Dune"}));
    EXPECT_FALSE(recovery.recoverMasterKeyWithAnswers({"Rex", "Elm Street", "Dune!"}));
}

TEST_F(QuestionsRecoveryTest, AnswersThatJoinToTheSameMaterialOpenTheSameKey) {
    configure({"a_b", "c", "d"});
    const auto recovered = recovery.recoverMasterKeyWithAnswers({"a", "b_c", "d"});
    ASSERT_TRUE(recovered);
    EXPECT_TRUE(*recovered == *heldKey);
}

TEST_F(QuestionsRecoveryTest, ReconfiguringReplacesTheEarlierSetUp) {
    configure();
    configure({"x", "y", "z"});
    EXPECT_FALSE(recovery.recoverMasterKeyWithAnswers(kAnswers));
    EXPECT_TRUE(recovery.recoverMasterKeyWithAnswers({"x", "y", "z"}));
}

TEST_F(QuestionsRecoveryTest, RefusesWhileLockedAndWritesNothing) {
    heldKey.reset();
    try {
        configure();
        FAIL() << "configuring a locked vault must fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Vault must be unlocked to configure recovery options.");
    }
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(QuestionsRecoveryTest, WithoutVaultJsonCreatesOneHoldingOnlyTheRecoveryMembers) {
    configure();
    EXPECT_EQ(readJson().size(), 5u);
}

// An unreadable vault.json may still hold the password share; replacing it with the five
// recovery members alone would destroy what is left of it.
TEST_F(QuestionsRecoveryTest, LeavesAnUnreadableVaultJsonUntouched) {
    const std::string damaged = R"({"vault_created":true,"password_salt":"c2Fsd)";
    writeRaw(damaged);
    EXPECT_THROW(configure(), std::runtime_error);
    EXPECT_EQ(readRaw(), damaged);
}

TEST_F(QuestionsRecoveryTest, DisablingRemovesOnlyTheRecoveryMembers) {
    writeRaw(R"({"vault_created":true,"auth_level":1})");
    configure();
    recovery.disableQuestionsRecovery();
    EXPECT_EQ(readJson(), Json::parse(R"({"vault_created":true,"auth_level":1})"));
    EXPECT_FALSE(recovery.questionsRecoveryStatus().enabled);
    EXPECT_FALSE(recovery.recoverMasterKeyWithAnswers(kAnswers));
}

TEST_F(QuestionsRecoveryTest, DisablingWithoutVaultJsonWritesNothing) {
    recovery.disableQuestionsRecovery();
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(QuestionsRecoveryTest, StatusOfMissingOrPartialFiles) {
    EXPECT_FALSE(recovery.questionsRecoveryStatus().enabled);
    EXPECT_FALSE(recovery.questionsRecoveryStatus().email);

    writeRaw(R"({"questions_recovery_enabled":"true","questions_recovery_email":"a@b.c",
                 "questions_recovery_questions":["one",2,"three"]})");
    const auto status = recovery.questionsRecoveryStatus();
    EXPECT_FALSE(status.enabled);  // only the JSON value true counts
    EXPECT_EQ(status.email, "a@b.c");
    EXPECT_TRUE(status.questions.empty());
}

TEST_F(QuestionsRecoveryTest, DamagedOrMissingMembersYieldNothing) {
    configure();
    ASSERT_TRUE(recovery.recoverMasterKeyWithAnswers(kAnswers));  // each damage alone breaks it
    const Json good = readJson();
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> damages = {
        {"not enabled", [](Json& j) { j["questions_recovery_enabled"] = false; }},
        {"enabled as text", [](Json& j) { j["questions_recovery_enabled"] = "true"; }},
        {"no salt", [](Json& j) { j.erase("questions_recovery_salt"); }},
        {"no sealed key", [](Json& j) { j.erase("questions_recovery_encrypted_master_key"); }},
        {"salt not base64", [](Json& j) { j["questions_recovery_salt"] = "%%%not base64%%%"; }},
        {"sealed key not base64",
         [](Json& j) { j["questions_recovery_encrypted_master_key"] = "AAAA*"; }},
        {"salt of another type", [](Json& j) { j["questions_recovery_salt"] = 16; }},
        {"sealed key truncated",
         [](Json& j) {
             auto box =
                 base64::decode(j["questions_recovery_encrypted_master_key"].get<std::string>());
             box.resize(20);
             j["questions_recovery_encrypted_master_key"] = base64::encode(box);
         }},
        {"sealed key altered",
         [](Json& j) {
             auto box =
                 base64::decode(j["questions_recovery_encrypted_master_key"].get<std::string>());
             box.back() ^= 1;
             j["questions_recovery_encrypted_master_key"] = base64::encode(box);
         }},
    };
    for (const auto& [name, damage] : damages) {
        Json damaged = good;
        damage(damaged);
        writeRaw(damaged.dump());
        EXPECT_FALSE(recovery.recoverMasterKeyWithAnswers(kAnswers)) << name;
    }
    writeRaw("[1,2,3]");
    EXPECT_FALSE(recovery.recoverMasterKeyWithAnswers(kAnswers));
}

}  // namespace
}  // namespace quillvex
