/*
 * Tests the unlock screen model: the stored level decides which factor tiles are required, and
 * unlock() sends the password only when each of them is checked. A fingerprint tile answers by
 * itself, while face and voice open a dialog whose success checks the tile. The fixture builds the
 * real factor models over fakes and collects vault events, notices and dialog modes. Delayed work
 * waits in a manual scheduler, so a test must call runReady() or advance() before it can see a
 * result. The reset confirmation is the exception and is awaited through the Qt event loop.
 */
#include <gtest/gtest.h>

#include <QUrl>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "biometrics/BiometricTestSupport.h"
#include "biometrics/FaceEmbedder.h"
#include "biometrics/FingerprintFactor.h"
#include "biometrics/ui/FaceFactorDialogModel.h"
#include "biometrics/ui/FingerprintTileModel.h"
#include "biometrics/ui/VoiceFactorDialogModel.h"
#include "profile/PreferenceKeys.h"
#include "support/QtTestApp.h"
#include "vault/ui/UnlockScreenModel.h"

namespace quillvex {
namespace {

using namespace std::chrono_literals;
using testing::answer;
using testing::FakeLocalAuthentication;
using testing::FakeNativeHost;
using testing::LogRecorder;
using testing::ManualScheduler;
using testing::TestPreferences;

/// The unlock screen over real factor models: a fake platform answers the fingerprint and
/// Windows Hello queries, the voice dialog reads real files, and every pause is stepped by hand.
class UnlockScreenModelTest : public ::testing::Test {
  protected:
    void SetUp() override { qtTestApp(); }

    // One store serves every screen a test creates, so an enrollment made on one screen is found
    // by the next. Tests that loop over cases have to remove what the previous round stored.
    TestPreferences preferences;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<FakeLocalAuthentication> platform = std::make_shared<FakeLocalAuthentication>();
    std::shared_ptr<FakeNativeHost> nativeHost = std::make_shared<FakeNativeHost>();
    LogRecorder log;
    std::vector<VaultEvent> sent;
    std::vector<std::pair<QString, bool>> notices;
    std::vector<DialogMode> openedModes;

    UnlockScreenModel::Services services() {
        // A local that the dialog factories below capture by copy, because the screen calls them
        // long after this function has returned.
        FactorDialogServices dialogServices{preferences.store, scheduler, log.sink()};
        UnlockScreenModel::Services s;
        s.sendVaultEvent = [this](VaultEvent event) { sent.push_back(std::move(event)); };
        s.preferences = preferences.store;
        s.scheduler = scheduler;
        s.makeFingerprintTile = [this](QObject* parent) {
            return new FingerprintTileModel(
                std::make_shared<FingerprintFactor>(platform, log.sink()), scheduler, parent);
        };
        // The mode is chosen by the screen. Recording it here lets tests tell an enrollment from a
        // verification.
        s.makeFaceDialog = [this, dialogServices](DialogMode mode, QObject* parent) {
            openedModes.push_back(mode);
            // Nothing is placed at this path, so the embedder has no model file to load. In these
            // tests the face factor passes through the native host's answer.
            auto embedder =
                std::make_shared<FaceEmbedder>(preferences.folder.path() / "no-model", log.sink());
            return new FaceFactorDialogModel(mode, dialogServices, nativeHost, embedder, parent);
        };
        s.makeVoiceDialog = [this, dialogServices](DialogMode mode, QObject* parent) {
            openedModes.push_back(mode);
            return new VoiceFactorDialogModel(mode, dialogServices, parent);
        };
        s.showNotice = [this](const QString& text, bool error) {
            notices.emplace_back(text, error);
        };
        return s;
    }

    /// A screen that has read the stored level.
    std::unique_ptr<UnlockScreenModel> screenAtLevel(std::optional<int> level) {
        // Without a level the store is left as it is, so a test can also look at whatever was
        // stored before.
        if (level) preferences.store->setInt(prefkeys::kAuthLevel, *level);
        auto screen = std::make_unique<UnlockScreenModel>(services());
        // The screen reads the level through the scheduler. Without this step it would still show
        // 4, whatever is stored.
        scheduler->runReady();
        return screen;
    }

    // Checking the face or voice tile doesn't check it but opens its dialog, which this returns,
    // or null if none opened. When the dialog closes, screen.dialog() becomes null, so the
    // returned pointer must not be relied on after that.
    FactorDialogModel* openDialog(UnlockScreenModel& screen, const char* factor) {
        screen.setFactorChecked(factor, true);
        auto* dialog = qobject_cast<FactorDialogModel*>(screen.dialog());
        if (dialog) dialog->start();  // what the view does once it shows the dialog
        // Runs what is due now, without moving the time forward, so that a test can still look at
        // the dialog before its pauses end.
        scheduler->runReady();
        return dialog;
    }

    /// No verification hardware here: the fingerprint passes at once, with its notice.
    void passFingerprint(UnlockScreenModel& screen) {
        // No dialog is involved here: the tile asks the platform, and the answer arrives when the
        // scheduler runs.
        screen.setFactorChecked("fingerprint", true);
        scheduler->runReady();
    }
    /// Windows Hello answers yes.
    void passFace(UnlockScreenModel& screen) {
        // The answer must be set before the dialog opens, since the dialog asks once it starts. It
        // stays set for later dialogs in the same test.
        nativeHost->answer = [] { return true; };
        ASSERT_NE(openDialog(screen, "face"), nullptr);
        // Long enough for the pause after a yes; a test below shows that 800 ms already suffice.
        scheduler->advance(1s);
    }
    /// A recording is enrolled.
    void passVoice(UnlockScreenModel& screen) {
        auto* dialog = openDialog(screen, "voice");
        ASSERT_NE(dialog, nullptr);
        const auto file = preferences.folder.path() / "me.wav";
        // The bytes are not real audio. Enrolling in these tests needs a file that exists and can
        // be read.
        testing::writeBytes(file, "RIFF voice");
        // The same order as in use: the button asks for a file, and the view then reports the
        // choice as a URL.
        dialog->chooseFile();
        dialog->fileChosen(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        scheduler->advance(2s);
    }

    // Keeps the order in which the screen lists its tiles, so comparing the result checks the
    // order as well as the set.
    QStringList tileFactors(const UnlockScreenModel& screen) const {
        QStringList factors;
        for (const auto& tile : screen.factorTiles()) factors << tile.toMap()["factor"].toString();
        return factors;
    }
};

TEST_F(UnlockScreenModelTest, ShowsTheTilesOfTheStoredLevelOnceItIsRead) {
    struct Case {
        const char* name;
        std::function<void(PreferencesStore&)> store;
        int level;
        QStringList tiles;
        const char* heading;
    };
    // An absent level and an impossible one, here 0, both fall back to 4, so a damaged setting
    // asks for more factors and not for fewer. Level 1 has no tiles, and its null heading means
    // that the heading isn't checked.
    const Case cases[] = {
        {"absent",
         [](PreferencesStore&) {},
         4,
         {"fingerprint", "face", "voice"},
         "4-FACTOR AUTHENTICATION (4FA)"},
        {"one", [](PreferencesStore& p) { p.setInt(prefkeys::kAuthLevel, 1); }, 1, {}, nullptr},
        {"two",
         [](PreferencesStore& p) { p.setInt(prefkeys::kAuthLevel, 2); },
         2,
         {"fingerprint"},
         "2-FACTOR AUTHENTICATION (2FA)"},
        {"three",
         [](PreferencesStore& p) { p.setInt(prefkeys::kAuthLevel, 3); },
         3,
         {"fingerprint", "face"},
         "3-FACTOR AUTHENTICATION (3FA)"},
        {"impossible",
         [](PreferencesStore& p) { p.setInt(prefkeys::kAuthLevel, 0); },
         4,
         {"fingerprint", "face", "voice"},
         "4-FACTOR AUTHENTICATION (4FA)"},
    };
    for (const auto& c : cases) {
        // The rows share one store, so the level of the previous row has to go first, or "absent"
        // would not be absent on a repeated run.
        preferences.store->remove(prefkeys::kAuthLevel);
        c.store(*preferences.store);
        // Built directly and not through screenAtLevel(), which would already have run the
        // scheduler and hidden the state before the level arrives.
        UnlockScreenModel screen(services());
        EXPECT_EQ(screen.authLevel(), 4) << c.name << ": 4 until the value arrives";
        scheduler->runReady();
        EXPECT_EQ(screen.authLevel(), c.level) << c.name;
        EXPECT_EQ(tileFactors(screen), c.tiles) << c.name;
        EXPECT_EQ(screen.multiFactor(), c.level >= 2) << c.name;
        if (c.heading) {
            EXPECT_EQ(screen.factorHeading(), c.heading) << c.name;
        }
    }
    // The screen is a temporary that dies at the end of this statement; the list of tiles is a
    // copy and stays usable.
    const auto tiles = screenAtLevel(4)->factorTiles();
    EXPECT_EQ(tiles[0].toMap()["label"], "Fingerprint Biometric Share");
    EXPECT_EQ(tiles[1].toMap()["label"], "Face Verification Share");
    EXPECT_EQ(tiles[2].toMap()["label"], "Voice Signature Share");
}

TEST_F(UnlockScreenModelTest, UnlockChecksThePasswordThenEveryRequiredFactor) {
    struct Case {
        const char* name;
        int level;
        const char* password;
        bool fingerprint, face, voice;
        const char* notice;  // null: the event is sent
    };
    // The password comes first: at level 4 with nothing given, only the missing password is
    // reported. After that all missing factors are named together, in tile order. The number in
    // the notice is the level, so it counts the password too: level 3 with no factor passed names
    // Fingerprint and Face but says "All 3".
    const Case cases[] = {
        {"level 1, password alone", 1, "pw", false, false, false, nullptr},
        {"level 2, fingerprint passed", 2, "pw", true, false, false, nullptr},
        {"level 4, nothing at all", 4, "", false, false, false, "Please enter your vault password"},
        {"level 1, empty password", 1, "", false, false, false, "Please enter your vault password"},
        {"level 4, face missing", 4, "pw", true, false, true,
         "Missing factors: Face. All 4 configured factors required."},
        {"level 4, face only", 4, "pw", false, true, false,
         "Missing factors: Fingerprint, Voice. All 4 configured factors required."},
        {"level 3, none", 3, "pw", false, false, false,
         "Missing factors: Fingerprint, Face. All 3 configured factors required."},
        {"level 4, all passed, spaces kept", 4, " pw ", true, true, true, nullptr},
    };
    for (const auto& c : cases) {
        sent.clear();
        notices.clear();
        // With an embedding left from an earlier row, the dialogs would open for verification.
        // Removing both makes each row start with an enrollment, which is what the helpers are
        // written for.
        preferences.store->remove(prefkeys::kRegisteredFaceEmbedding);
        preferences.store->remove(prefkeys::kRegisteredVoiceEmbedding);
        auto screen = screenAtLevel(c.level);
        if (c.fingerprint) passFingerprint(*screen);
        if (c.face) passFace(*screen);
        if (c.voice) passVoice(*screen);
        // These check the setup and not the unlocking: if a helper did not bring its factor to the
        // wanted state, the row ends here with its name.
        ASSERT_EQ(screen->fingerprintChecked(), c.fingerprint) << c.name;
        ASSERT_EQ(screen->faceChecked(), c.face) << c.name;
        ASSERT_EQ(screen->voiceChecked(), c.voice) << c.name;
        // Passing the fingerprint leaves a notice of its own. It is cleared so that the counts
        // below hold only what unlock() shows.
        notices.clear();

        screen->setPassword(QString::fromUtf8(c.password));
        // The return value must agree with the outcome: true when the event was sent, false when a
        // notice explains the refusal.
        EXPECT_EQ(screen->unlock(), c.notice == nullptr) << c.name;
        if (c.notice) {
            EXPECT_TRUE(sent.empty()) << c.name;
            ASSERT_EQ(notices.size(), 1u) << c.name;
            EXPECT_EQ(notices[0].first, c.notice) << c.name;
            EXPECT_TRUE(notices[0].second) << c.name << ": shown as a refusal";
        } else {
            ASSERT_EQ(sent.size(), 1u) << c.name;
            const auto* unlock = std::get_if<vaultevent::UnlockWithPassword>(&sent[0]);
            ASSERT_NE(unlock, nullptr) << c.name;
            // In the last row the password is " pw ", so this also shows that the spaces at both
            // ends are not trimmed.
            EXPECT_EQ(unlock->password, c.password) << c.name;
            EXPECT_TRUE(notices.empty()) << c.name;
        }
    }
}

TEST_F(UnlockScreenModelTest, UncheckingAPassedTileMakesItsFactorMissingAgain) {
    auto screen = screenAtLevel(3);
    passFingerprint(*screen);
    passFace(*screen);
    // Unchecking takes effect at once and opens no dialog; the earlier success is forgotten and
    // the factor has to be passed again.
    screen->setFactorChecked("face", false);
    screen->setPassword("pw");
    EXPECT_FALSE(screen->unlock());
    // The last notice is read because the list already holds the one from the fingerprint.
    EXPECT_EQ(notices.back().first, "Missing factors: Face. All 3 configured factors required.");
    screen->setFactorChecked("fingerprint", false);
    EXPECT_FALSE(screen->fingerprintChecked());
    EXPECT_FALSE(screen->unlock());
    EXPECT_EQ(notices.back().first,
              "Missing factors: Fingerprint, Face. All 3 configured factors required.");
    EXPECT_TRUE(sent.empty());
}

TEST_F(UnlockScreenModelTest, FingerprintNoticeIsGreen) {
    auto screen = screenAtLevel(2);
    passFingerprint(*screen);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, "Biometric hardware unavailable. Simulating share verification...");
    // The flag is false, so the notice is shown as information: the factor passed, even though the
    // check was only simulated.
    EXPECT_FALSE(notices[0].second);
}

TEST_F(UnlockScreenModelTest, FirstFaceCheckEnrollsAndASuccessfulEnrollmentPassesTheFactor) {
    auto screen = screenAtLevel(3);
    // Set before the dialog opens, as the dialog asks the native host when it starts.
    nativeHost->answer = [] { return true; };
    auto* dialog = openDialog(*screen, "face");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(screen->dialogView(), "FaceFactorDialog");
    // No face embedding is stored yet, so the first click leads to enrollment.
    EXPECT_EQ(openedModes, std::vector<DialogMode>{DialogMode::enrollment});
    EXPECT_FALSE(screen->faceChecked()) << "not before the dialog succeeds";

    // The whole pause is stepped at once. Before it the tile is unchecked; after it the tile is
    // checked, the dialog has gone and the embedding is stored.
    scheduler->advance(800ms);
    EXPECT_TRUE(screen->faceChecked());
    EXPECT_EQ(screen->dialog(), nullptr) << "the dialog closed itself";
    EXPECT_EQ(screen->dialogView(), "");
    EXPECT_EQ(preferences.store->getText(prefkeys::kRegisteredFaceEmbedding), "[1.0]");

    // The next screen finds the enrollment and verifies.
    auto next = screenAtLevel(3);
    ASSERT_NE(openDialog(*next, "face"), nullptr);
    EXPECT_EQ(openedModes.back(), DialogMode::verification);
}

TEST_F(UnlockScreenModelTest, ClosingADialogWithoutSuccessLeavesTheFactorMissing) {
    auto screen = screenAtLevel(4);
    // Stored after the screen was built but before the tile is clicked. That the dialog opens for
    // verification shows that the mode is decided on the click and not when the screen is created.
    preferences.store->setText(prefkeys::kRegisteredVoiceEmbedding, "[1.0,0.0]");
    auto* dialog = openDialog(*screen, "voice");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(screen->dialogView(), "VoiceFactorDialog");
    EXPECT_EQ(openedModes, std::vector<DialogMode>{DialogMode::verification});
    int factors = 0;
    // Connected once the dialog is open, so only the signals caused by closing it are counted. The
    // factor's value doesn't change, but the view's box was clicked and needs the signal to show
    // unchecked again.
    QObject::connect(screen.get(), &UnlockScreenModel::factorsChanged, [&] { ++factors; });

    dialog->close();
    EXPECT_EQ(screen->dialog(), nullptr);
    EXPECT_FALSE(screen->voiceChecked());
    EXPECT_GE(factors, 1) << "the tile redraws its unchecked box";

    // A face refused by Windows Hello stays open for the photo road and passes nothing.
    nativeHost->answer = [] { return false; };
    auto* face = openDialog(*screen, "face");
    ASSERT_NE(face, nullptr);
    // Well past the 800 ms after which a yes would have passed the factor, so a late success would
    // be noticed here.
    scheduler->advance(2s);
    // The very same dialog must still be open, not a new one put in its place.
    EXPECT_EQ(screen->dialog(), face);
    EXPECT_FALSE(screen->faceChecked());
}

// One click never wipes a vault: the reset asks for the password, or the word "wipe" where the
// password is forgotten, and refuses while another program serves the vault.
TEST_F(UnlockScreenModelTest, ResetAsksForThePasswordOrTheWordWipeFirst) {
    struct Case {
        const char* name;
        const char* typed;
        bool wipes;
    };
    // The word "wipe" works without the password, for an owner who has forgotten it, but only in
    // lower case. "WIPE" is treated like any wrong password, and the error text is the same.
    for (const Case& c :
         {Case{"the password", "right password", true}, Case{"the word wipe", "wipe", true},
          Case{"a wrong password", "wrong password", false},
          Case{"the word in capitals", "WIPE", false}}) {
        SCOPED_TRACE(c.name);
        sent.clear();
        auto s = services();
        // Stands in for the vault's own password check, so "right password" is the only text that
        // opens it.
        s.passwordOpensVault = [](std::string_view password) {
            return password == "right password";
        };
        s.describeReset = [] { return std::string("This deletes everything in /v."); };
        auto screen = std::make_unique<UnlockScreenModel>(std::move(s));
        scheduler->runReady();
        // This only asks the question; the event has to wait for confirmReset().
        screen->resetVault();
        EXPECT_TRUE(sent.empty()) << "nothing happens on the first click";
        EXPECT_TRUE(screen->resetAsked());
        EXPECT_EQ(screen->resetExplanation(), "This deletes everything in /v.");
        screen->confirmReset(QString::fromUtf8(c.typed));
        // The check finishes outside the manual scheduler, so the wait turns the real event loop
        // until the screen is no longer busy.
        ASSERT_TRUE(processEventsUntil([&] { return !screen->resetBusy(); }));
        // An ASSERT, because sent[0] is read below when a wipe was expected.
        ASSERT_EQ(sent.size(), c.wipes ? 1u : 0u);
        if (c.wipes) {
            EXPECT_TRUE(std::holds_alternative<vaultevent::ResetVault>(sent[0]));
            EXPECT_FALSE(screen->resetAsked());
        } else {
            EXPECT_TRUE(screen->resetAsked()) << "the dialog stays for another try";
            EXPECT_EQ(screen->resetError(),
                      "That is not the vault's password. Nothing was deleted.");
        }
    }

    // Cancelled, nothing is sent; served by another program, the dialog does not even open.
    auto s = services();
    // Empty means that no other program serves the vault. The service captures this variable by
    // reference, so assigning it later changes the answer for the same screen. It must therefore
    // be declared before the screen.
    std::optional<std::string> server;
    s.servedElsewhere = [&server] { return server; };
    auto screen = std::make_unique<UnlockScreenModel>(std::move(s));
    sent.clear();
    // Nobody else serves the vault at this point, so the question opens, and cancelling it closes
    // it again without an event.
    screen->resetVault();
    screen->cancelReset();
    EXPECT_FALSE(screen->resetAsked());
    server = "quillvex-cli (process 42)";
    // The other program is looked for on the click itself, before any question is asked. Its name
    // goes into the notice so the user knows where to lock the vault.
    screen->resetVault();
    EXPECT_FALSE(screen->resetAsked());
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().first,
              "The vault is open in quillvex-cli (process 42). Lock it there first; nothing was "
              "deleted.");
    EXPECT_TRUE(notices.back().second);
    EXPECT_TRUE(sent.empty());
}

TEST_F(UnlockScreenModelTest, RecoveryModeOpensThePage) {
    auto screen = screenAtLevel(2);
    int recovery = 0;
    QObject::connect(screen.get(), &UnlockScreenModel::recoveryPageRequested, [&] { ++recovery; });
    // The model only emits the signal and leaves the page change to whoever listens; the vault
    // gets no event.
    screen->openRecovery();
    EXPECT_EQ(recovery, 1);
    EXPECT_TRUE(sent.empty());
}

TEST_F(UnlockScreenModelTest, EyeShowsAnOpenEyeOnlyWhileThePasswordIsVisible) {
    auto screen = screenAtLevel(1);
    EXPECT_TRUE(screen->obscured());
    // The icon shows the present state, not what a click would do: crossed out while the password
    // is hidden, open while it can be read.
    EXPECT_EQ(screen->eyeIcon(), "visibility_off");
    screen->toggleObscured();
    EXPECT_FALSE(screen->obscured());
    EXPECT_EQ(screen->eyeIcon(), "visibility");
}

TEST_F(UnlockScreenModelTest, AScreenGoneBeforeItsAnswersArriveIsLeftAlone) {
    preferences.store->setInt(prefkeys::kAuthLevel, 2);
    auto screen = std::make_unique<UnlockScreenModel>(services());
    // The scheduler has not run yet, so both the read of the stored level and the fingerprint
    // answer are still outstanding when the screen is destroyed.
    screen->setFactorChecked("fingerprint", true);
    screen.reset();
    // Runs those callbacks after the screen has gone. They must notice that and do nothing, since
    // touching the destroyed model would be undefined behaviour.
    scheduler->runReady();
    EXPECT_TRUE(notices.empty()) << "the fingerprint answer came after the screen went";
}

}  // namespace
}  // namespace quillvex
