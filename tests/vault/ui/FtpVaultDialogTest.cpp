/*
 * Drives the FTP vault dialog model and the recovery phrases model, first against fakes and then
 * against a real vault service and a loopback FTP server. A test fills in the dialog's fields and
 * presses submit or test. It then turns the Qt event loop until the dialog is idle or has closed,
 * because the work finishes after the call returns. Results are read from the dialog's message and
 * from what the fakes or the fixture recorded: passwords, ports, levels, vault events and phrases.
 * The server fixture skips its tests where no FTP server can run.
 */
#include <gtest/gtest.h>

#include "DialogFakes.h"
#include "controller/VaultState.h"
#include "profile/PreferenceKeys.h"
#include "recovery/RecordingMount.h"
#include "store/ftp/FtpStorageBackend.h"
#include "store/ftp/FtpTestServer.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"
#include "vault/ui/FtpVaultDialogModel.h"
#include "vault/ui/RecoveryPhrasesDialogModel.h"
#include "vault/ui/VaultDialogWiring.h"

namespace quillvex {
namespace {

class FtpVaultDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { ensureQtApplication(); }

    // Gtest's ASSERT leaves only this helper, so after a timeout the calling test carries on and
    // fails on its own checks. The parameter hides the fixture's dialog member, which lets a test
    // pass in another model.
    void submitAndWait(FtpVaultDialogModel& dialog) {
        dialog.submit();
        ASSERT_TRUE(processEventsUntil([&] { return !dialog.busy(); }));
    }

    // The order of these three members matters: actions is built from the fakes and dialog from
    // actions, and they are destroyed in reverse, so a dialog never outlives what it calls.
    DialogFakes fakes;
    VaultDialogActions actions{fakes.services()};
    FtpVaultDialogModel dialog{actions};
};

TEST_F(FtpVaultDialogTest, OpensInOpenModeWithTheDefaultConnection) {
    EXPECT_FALSE(dialog.createMode());
    EXPECT_EQ(dialog.host(), "127.0.0.1");
    EXPECT_EQ(dialog.port(), "21");
    EXPECT_EQ(dialog.username(), "anonymous");
    EXPECT_EQ(dialog.remotePath(), "/");
    EXPECT_EQ(dialog.driveLetter(), "Z:");
    EXPECT_EQ(dialog.vaultPassword(), "");
    EXPECT_EQ(dialog.mainLabel(), "Open & Mount");
    EXPECT_EQ(dialog.testLabel(), "Test Connection");
}

TEST_F(FtpVaultDialogTest, CreateModeShowsTheLevelAtFourAndItsOwnButton) {
    dialog.selectCreateMode();
    EXPECT_TRUE(dialog.createMode());
    EXPECT_EQ(dialog.level(), 4);
    EXPECT_EQ(dialog.mainLabel(), "Create & Setup");
    EXPECT_EQ(dialog.levelNames(), (QStringList{"1FA (Password Only)", "2FA (+Fingerprint)",
                                                "3FA (+Face Scan)", "4FA (+Voice Print)"}));
    dialog.selectOpenMode();
    EXPECT_FALSE(dialog.createMode());
    EXPECT_EQ(dialog.mainLabel(), "Open & Mount");
}

TEST_F(FtpVaultDialogTest, ThePortIsReadAsAnIntegerElse21) {
    // Blanks around the number are accepted, so " 990 " gives 990. Text that is not a whole
    // decimal number, such as "abc", "21x" or an empty field, falls back to 21 with no error
    // shown.
    const std::pair<QString, int> cases[] = {
        {"2121", 2121}, {"abc", 21}, {"", 21}, {" 990 ", 990}, {"21x", 21}, {"0x15", 21},
    };
    for (const auto& [text, port] : cases) {
        EXPECT_EQ(FtpVaultDialogModel::portNumber(text), port) << text.toStdString();
    }
    // The same fallback has to reach the connection attempt: the fake records the port it was
    // handed, and "abc" must arrive there as 21.
    dialog.setPort("abc");
    dialog.testConnection();
    ASSERT_TRUE(processEventsUntil([&] { return !dialog.testing(); }));
    EXPECT_EQ(fakes.portsSeen, std::vector<int>{21});
}

TEST_F(FtpVaultDialogTest, AnEmptyVaultPasswordIsAskedForAndNothingRuns) {
    // Both modes share one model, so the second round also shows that the check still holds after
    // a mode change. The answer is there as soon as submit() returns, without a turn of the event
    // loop.
    for (bool create : {false, true}) {
        create ? dialog.selectCreateMode() : dialog.selectOpenMode();
        dialog.submit();
        EXPECT_EQ(dialog.message(), "Please enter vault password.");
        EXPECT_FALSE(dialog.busy());
    }
    // Checked once after both rounds: neither mode may have handed a password to the services.
    EXPECT_TRUE(fakes.passwordsSeen.empty());
}

TEST_F(FtpVaultDialogTest, BusyWhileConnectingAndTheDialogStaysOpenOnFailure) {
    fakes.joins = false;
    int closes = 0;
    QObject::connect(&dialog, &FtpVaultDialogModel::closeRequested, [&] { ++closes; });
    dialog.setVaultPassword("pw");
    dialog.submit();
    // Read before any event is processed, so submit() itself must set the busy state. Otherwise a
    // quick second press could start a second attempt.
    EXPECT_TRUE(dialog.busy());
    EXPECT_EQ(dialog.mainLabel(), "Connecting...");
    dialog.submit();  // a second press while busy does nothing
    ASSERT_TRUE(processEventsUntil([&] { return !dialog.busy(); }));
    // Two presses but one password seen: the second submit() was dropped, not queued for later.
    EXPECT_EQ(fakes.passwordsSeen.size(), 1u);
    EXPECT_EQ(dialog.message(), "Failed to open vault. Check FTP settings or password.");
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(fakes.events.empty());
}

TEST_F(FtpVaultDialogTest, CreateFailuresKeepTheDialogOpenWithTheErrorText) {
    // The fake's text comes back behind "Failed to create vault: Exception: ", so the user sees
    // the cause and not just that creation failed.
    fakes.createError = "Remote File vault.json could not be written";
    dialog.selectCreateMode();
    dialog.setVaultPassword("pw");
    // Level 2 differs from the preset 4, so finding 2 in levelsSeen proves that the chosen level
    // is passed on.
    dialog.setLevel(2);
    submitAndWait(dialog);
    EXPECT_EQ(dialog.message(),
              "Failed to create vault: Exception: Remote File vault.json could not be written");
    EXPECT_EQ(fakes.levelsSeen, std::vector<int>{2});
    // Creation itself failed here, so there are no phrases to show. The next test covers a failure
    // that comes after the vault exists.
    EXPECT_TRUE(fakes.phraseDialogs.empty());
    EXPECT_TRUE(fakes.events.empty());
}

TEST_F(FtpVaultDialogTest, AVaultCreatedButNotMountedStillShowsItsPhrases) {
    // The vault is created and only the mount after it fails. The message reports a failure, yet
    // the phrases must still be shown, since a vault now exists that they can restore.
    fakes.onlyMountFails = true;
    dialog.selectCreateMode();
    dialog.setVaultPassword("pw");
    submitAndWait(dialog);
    EXPECT_EQ(dialog.message(), "Failed to create vault: Exception: mount failed");
    ASSERT_EQ(fakes.phraseDialogs.size(), 1u);
    EXPECT_EQ(fakes.phraseDialogs[0], fakes.createdPhrases);
}

TEST_F(FtpVaultDialogTest, ASuccessAfterTheDialogClosedStillChecksTheStatusAndShowsThePhrases) {
    {
        // The inner block destroys the model straight after submit(), while its work is still
        // under way. What follows a success must therefore run through actions, which belongs to
        // the fixture and lives on, and not through the dialog.
        FtpVaultDialogModel shortLived(actions);
        shortLived.selectCreateMode();
        shortLived.setVaultPassword("pw");
        shortLived.submit();
    }
    // With the dialog gone there is no busy() to ask, so the wait looks at the recorded phrase
    // dialogs instead.
    ASSERT_TRUE(processEventsUntil([&] { return !fakes.phraseDialogs.empty(); }));
    EXPECT_TRUE(fakes.sent<vaultevent::CheckVaultStatus>());
}

TEST(RecoveryPhrasesDialogModelTest, NumbersThePhrasesAndForgetsThemOnOk) {
    RecoveryPhrasesDialogModel phrases;
    EXPECT_FALSE(phrases.shown());
    phrases.show({"alpha one", "bravo two", "charlie three"});
    EXPECT_TRUE(phrases.shown());
    EXPECT_EQ(phrases.title(), "Recovery Phrases");
    EXPECT_EQ(phrases.intro(),
              "Please write down these backup recovery phrases (2-of-3 required to restore):");
    EXPECT_EQ(phrases.lines(), (QStringList{"1. alpha one", "2. bravo two", "3. charlie three"}));
    // Dismissing must empty the lines as well as hide the dialog, so that the phrases do not
    // linger in the model.
    phrases.dismiss();
    EXPECT_FALSE(phrases.shown());
    EXPECT_TRUE(phrases.lines().isEmpty());
}

TEST(RecoveryPhrasesDialogModelTest, ShowsThePhrasesKeptOnAFailedCreationOnly) {
    RecoveryPhrasesDialogModel phrases;
    // A failed creation that carries no phrases, for example because it failed early, must not
    // open an empty dialog.
    phrases.applyVaultState(
        VaultState::error("Failed to create vault: x", VaultState::Kind::NoVault));
    EXPECT_FALSE(phrases.shown());
    phrases.applyVaultState(VaultState::unlocked({"a b", "c d", "e f"}, {}, 4, 1));
    EXPECT_FALSE(phrases.shown());  // the unlocked view shows those itself

    // The same error as in the first case, now with phrases attached. Only the pair of an error
    // and kept phrases opens this dialog.
    VaultState kept = VaultState::error("Failed to create vault: x", VaultState::Kind::NoVault);
    kept.backupMnemonics = {"a b", "c d", "e f"};
    phrases.applyVaultState(kept);
    EXPECT_EQ(phrases.lines(), (QStringList{"1. a b", "2. c d", "3. e f"}));
}

/// The dialog over the real vault service and a real FTP server on loopback.
class FtpVaultDialogWithServerTest : public ::testing::Test {
  protected:
    // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so the server and
    // actions pointers, still null at that point, are never used.
    void SetUp() override {
        ensureQtApplication();
        if (!testing::FtpTestServer::python()) {
            GTEST_SKIP() << "python3 with pyftpdlib (Debian package python3-pyftpdlib) is not "
                            "installed, so no FTP server can run here";
        }
        // The server's files live in this folder on disk. That lets a test look for an uploaded
        // file directly: remote path vaults/alpha becomes root/vaults/alpha.
        std::filesystem::create_directories(dir.path() / "root");
        server = std::make_unique<testing::FtpTestServer>(dir.path() / "root", dir.path());
        server->start();

        // The services that reach the vault stay real. Only the three that would talk to the
        // window are replaced, to record events, swallow notices and show phrases in the fixture's
        // model. This has to happen before the struct is moved into the actions.
        auto services = vaultDialogServices(service);
        services.sendVaultEvent = [this](VaultEvent event) { events.push_back(std::move(event)); };
        services.showNotice = [](const QString&, bool) {};
        services.showRecoveryPhrases = [this](const std::vector<SecretString>& shown) {
            phrases.show(shown);
        };
        actions = std::make_unique<VaultDialogActions>(std::move(services));
    }

    /// A dialog filled in for the test server's vault directory.
    std::unique_ptr<FtpVaultDialogModel> dialogFor(const QString& ftpPassword) {
        auto dialog = std::make_unique<FtpVaultDialogModel>(*actions);
        dialog->setPort(QString::number(server->port()));
        dialog->setUsername(testing::FtpTestServer::kUser);
        dialog->setPassword(ftpPassword);
        dialog->setRemotePath("vaults/alpha");
        dialog->setDriveLetter("Y:");
        return dialog;
    }

    /// Presses a button and waits until the dialog closed or shows its answer.
    void run(FtpVaultDialogModel& dialog, bool test) {
        bool closed = false;
        const auto connection = QObject::connect(&dialog, &FtpVaultDialogModel::closeRequested,
                                                 [&closed] { closed = true; });
        test ? dialog.testConnection() : dialog.submit();
        // EXPECT and not ASSERT, because the disconnect below must run even after a timeout: the
        // connected lambda refers to the local variable closed, which is gone once this function
        // returns.
        EXPECT_TRUE(
            processEventsUntil([&] { return closed || (!dialog.testing() && !dialog.busy()); }));
        QObject::disconnect(connection);
    }

    // The directory is declared first and so removed last, after the server, the service and the
    // preferences that use paths inside it. The service in turn follows the preferences, crypto
    // engine and mount it refers to.
    TempDir dir;
    PreferencesStore preferences{
        dir.path() / "prefs.json",
        testSecretProtector(dir.path())};
    CryptoEngine crypto;
    RecordingMount mount;
    VaultService service{preferences, crypto, mount, [this](const FtpSettings& ftp) {
                             return std::make_unique<FtpStorageBackend>(
                                 ftp, std::chrono::seconds(5), dir.path());
                         }};
    std::unique_ptr<testing::FtpTestServer> server;
    std::unique_ptr<VaultDialogActions> actions;
    std::vector<VaultEvent> events;
    RecoveryPhrasesDialogModel phrases;
};

TEST_F(FtpVaultDialogWithServerTest, TestConnectionReportsBothAnswers) {
    auto good = dialogFor(testing::FtpTestServer::kPassword);
    run(*good, true);
    EXPECT_EQ(good->message(), "Connection successful!");

    auto bad = dialogFor("wrong password");
    run(*bad, true);
    EXPECT_EQ(bad->message(), "Failed to connect to FTP server.");
}

TEST_F(FtpVaultDialogWithServerTest, CreatesAVaultThereThenAdoptsItOnlyWithItsPassword) {
    auto create = dialogFor(testing::FtpTestServer::kPassword);
    int closes = 0;
    QObject::connect(create.get(), &FtpVaultDialogModel::closeRequested, [&] { ++closes; });
    create->selectCreateMode();
    // Level 1 is the password alone, so the later openings turn on nothing but the vault password.
    create->setLevel(1);
    create->setVaultPassword("vault pass 1");
    run(*create, false);
    // An ASSERT, since everything below needs the vault to exist. On failure it also prints the
    // dialog's message.
    ASSERT_EQ(create->message(), "");
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "root/vaults/alpha/vault.json"));
    ASSERT_EQ(phrases.lines().size(), 3);
    EXPECT_TRUE(phrases.lines()[0].startsWith("1. "));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<vaultevent::CheckVaultStatus>(events[0]));
    EXPECT_EQ(preferences.getText(prefkeys::kDriveLetter), "Y:");

    // The vault is locked before the next attempts so that hasMasterKey() at the end speaks for
    // the reopening and not for the creation.
    service.lockVault();
    auto wrong = dialogFor(testing::FtpTestServer::kPassword);
    wrong->setVaultPassword("not the vault password");
    run(*wrong, false);
    EXPECT_EQ(wrong->message(), "Failed to open vault. Check FTP settings or password.");

    auto right = dialogFor(testing::FtpTestServer::kPassword);
    right->setVaultPassword("vault pass 1");
    run(*right, false);
    EXPECT_EQ(right->message(), "");
    EXPECT_TRUE(service.hasMasterKey());
    // One event from the creation and one from the right password make two. The wrong password
    // must not have added a third.
    EXPECT_EQ(events.size(), 2u);
}

}  // namespace
}  // namespace quillvex
