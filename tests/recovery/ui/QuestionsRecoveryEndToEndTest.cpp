/*
 * Proves that the recovery parts fit together, from the form model down to the key that reaches
 * the mount. The vault is set up while unlocked, because the recovery object asks the service for
 * its master key. After the lock the model works from the typed folder, address, code and answers,
 * and the code is fetched out of the request recorded by a loopback server. Each step depends on
 * the one before it, so the assertions on the step number stop the test early.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "EventLoop.h"
#include "controller/VaultController.h"
#include "recovery/LoopbackHttpServer.h"
#include "recovery/QuestionsRecovery.h"
#include "recovery/RecordingMount.h"
#include "recovery/RecoveryCodeMailer.h"
#include "recovery/ui/QuestionsRecoveryWiring.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"
#include "vault/VaultService.h"

namespace quillvex {
namespace {

/// The code inside the recorded e-mail's html.
std::string mailedCode(const LoopbackHttpServer& server) {
    std::smatch match;
    const std::string& body = server.requests().at(0).body;
    // A body without six digits between the tags gives an empty code, which the caller notices
    // when step 3 is not reached.
    if (!std::regex_search(body, match, std::regex("<strong>([0-9]{6})</strong>"))) return {};
    return match[1];
}

// The whole path with the real parts: set-up on an unlocked vault, then from a locked vault
// a code mailed to a local stand-in of the e-mail service, the answers, and the unlock by
// the vault controller.
TEST(QuestionsRecoveryEndToEndTest, RecoversALockedVaultThroughTheThreeSteps) {
    ensureQtApplication();
    TempDir dir;
    PreferencesStore preferences{dir.path() / "prefs.json",
                                 testSecretProtector(dir.path())};
    const auto vaultFolder = dir.path() / "vault";
    preferences.setText(prefkeys::kVaultPath, vaultFolder.string());
    CryptoEngine crypto;
    RecordingMount mount;
    VaultService service{preferences, crypto, mount, {}};
    VaultController controller{service, preferences};
    // The key is asked for through a callable because no vault exists yet at this point;
    // createVault() makes it further down.
    QuestionsRecovery recovery{service.vaultJson(), crypto, [&] { return service.masterKey(); }};
    LoopbackHttpServer mailService(200, R"({"id":"1"})");
    RecoveryCodeMailer mailer(
        {mailService.baseAddress(), "re_test_key", "Quillvex <no-reply@q.test>"});

    service.createVault("forgotten password", 2);
    recovery.configureQuestionsRecovery("Owner@Example.org", {"Pet?", "City?", "Book?"},
                                        {"Rex", "Paris", "Dune"});
    service.lockVault();
    // Points the preferences away from the vault, so the procedure has to switch back to the typed
    // folder itself, as the vaultPath() check confirms.
    preferences.setText(prefkeys::kVaultPath, (dir.path() / "other").string());

    QuestionsRecoveryProcedureModel procedure(
        questionsRecoveryProcedureServices(service, recovery, mailer, controller, crypto));
    procedure.setVaultPath(QString::fromStdString(vaultFolder.string()));
    procedure.setEmail("owner@example.org ");
    procedure.sendVerificationCode();
    ASSERT_TRUE(processEventsUntil([&] { return !procedure.busy(); }));
    ASSERT_EQ(procedure.step(), 2) << procedure.errorText().toStdString();
    EXPECT_EQ(service.vaultPath(), vaultFolder);
    EXPECT_EQ(mailService.requests().at(0).headers.at("authorization"), "Bearer re_test_key");

    procedure.setCode(QString::fromStdString(mailedCode(mailService)));
    procedure.verifyCode();
    ASSERT_EQ(procedure.step(), 3) << procedure.errorText().toStdString();
    EXPECT_EQ(procedure.questionLabels(), (QStringList{"1. Pet?", "2. City?", "3. Book?"}));

    procedure.setAnswer(0, "REX");
    procedure.setAnswer(1, "paris");
    procedure.setAnswer(2, "dune");
    procedure.recoverAndUnlock();
    // The procedure hands the key to the controller, which does the unlocking, so the wait is on
    // the controller's state.
    ASSERT_TRUE(processEventsUntil([&] {
        return controller.state().kind == VaultState::Kind::Unlocked;
    })) << procedure.errorText().toStdString()
        << " / " << controller.state().message;
    EXPECT_EQ(controller.state().authLevel, 4);
    const auto keys = mount.keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[1] == keys[0]);  // the unlock mounted the key made at creation
    controller.waitForIdle();
}

}  // namespace
}  // namespace quillvex
