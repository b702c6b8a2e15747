/*
 * Checks that the alarm overlay clears an alarm only after an unlock that it asked for itself. The
 * model sends an unlock event, stays busy until a vault state answers it, then either resets the
 * alarm with a notice or shows an error. The first tests feed it vault states by hand through
 * recording callbacks. The last one joins it to the real vault and shield controllers, where vault
 * work needs the Qt event loop and shield work needs the manual runner.
 */
#include <gtest/gtest.h>

#include "../FakeShieldMonitor.h"
#include "../ManualTaskRunner.h"
#include "controller/VaultController.h"
#include "profile/PreferencesStore.h"
#include "shield/ShieldController.h"
#include "shield/ui/AlarmOverlayModel.h"
#include "support/FakeMountService.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"
#include "vault/VaultService.h"

namespace quillvex {
namespace {

using Kind = VaultState::Kind;

// The overlay with recording stand-ins for the controllers and the notices.
struct OverlayHarness {
    OverlayHarness() { qtTestApp(); }

    std::vector<VaultEvent> sent;
    int resets = 0;
    QStringList notices;
    // The callbacks write to the members above through this, so those must be declared first and a
    // harness must not be copied or moved.
    AlarmOverlayModel model{{[this](VaultEvent event) { sent.push_back(std::move(event)); },
                             [this] { ++resets; },
                             [this](const QString& text) { notices << text; }}};
};

TEST(AlarmOverlayModelTest, EmptyPasswordAsksForItAndSendsNothing) {
    OverlayHarness h;
    auto& model = h.model;
    model.resetAlarm();
    // The refusal happens before the model turns busy, so the user can type a password and press
    // again at once.
    EXPECT_EQ(model.errorText(), "Please enter your password to de-escalate");
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(h.sent.empty());
}

TEST(AlarmOverlayModelTest, PasswordUnlocksThenResultsDecide) {
    struct Case {
        const char* name;
        VaultState answer;
        int resets;
        const char* error;
        QStringList notices;
    };
    const Case cases[] = {
        {"unlocked",
         VaultState::unlocked({}, {}, 1, 4711),
         1,
         "",
         {"Security alarm cleared. Vault unlocked."}},
        {"wrong password",
         VaultState::error("Incorrect password or decryption failure.", Kind::Locked),
         0,
         "Invalid password. Unable to clear alarm.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayHarness fresh;
        fresh.model.setPassword("correct horse");
        fresh.model.resetAlarm();
        // Busy is already set when resetAlarm() returns. The road test below relies on this when
        // it waits for busy to end.
        ASSERT_TRUE(fresh.model.busy());
        ASSERT_EQ(fresh.sent.size(), 1u);
        const auto* unlock = std::get_if<vaultevent::UnlockWithPassword>(&fresh.sent[0]);
        ASSERT_NE(unlock, nullptr);
        EXPECT_EQ(unlock->password, "correct horse");

        // A second press while the unlock runs sends nothing more.
        fresh.model.resetAlarm();
        EXPECT_EQ(fresh.sent.size(), 1u);

        // The progress state on the way changes nothing.
        fresh.model.applyVaultState(VaultState::working(VaultController::kUnlockingMessage));
        EXPECT_TRUE(fresh.model.busy());

        // The same request ends in one of two ways: an unlocked state resets the alarm once and
        // gives a notice, while an error leaves the alarm alone and shows the overlay's own
        // wording instead of the vault's.
        fresh.model.applyVaultState(c.answer);
        EXPECT_FALSE(fresh.model.busy());
        EXPECT_EQ(fresh.resets, c.resets);
        EXPECT_EQ(fresh.model.errorText(), c.error);
        EXPECT_EQ(fresh.notices, c.notices);
    }
}

TEST(AlarmOverlayModelTest, StatesItDidNotAskForAreIgnored) {
    OverlayHarness h;
    // An unlock started elsewhere before the alarm must not clear it without the password.
    h.model.applyVaultState(VaultState::unlocked({}, {}, 1, 4711));
    h.model.applyVaultState(VaultState::error("Recovery failed: x", Kind::Locked));
    EXPECT_EQ(h.resets, 0);
    EXPECT_TRUE(h.notices.isEmpty());
    EXPECT_TRUE(h.model.errorText().isEmpty());
}

// The whole alarm road over the real vault controller and shield controller: the alarm locks
// the vault, a wrong password leaves it locked and alarmed, the right one unlocks, mounts and
// clears the alarm.
TEST(AlarmOverlayRoadTest, RightPasswordUnlocksMountsAndClearsTheAlarm) {
    qtTestApp();
    TempDir dir;
    PreferencesStore preferences{dir.path() / "prefs.json",
                                 testSecretProtector(dir.path())};
    // Set before the service is built, so the vault is created inside the temporary folder.
    preferences.setText(prefkeys::kVaultPath, (dir.path() / "vault").string());
    CryptoEngine crypto;
    FakeMountService mount;
    VaultService service{preferences, crypto, mount,
                         [](const FtpSettings&) -> std::unique_ptr<StorageBackend> {
                             // The vault in this test is local; a call for FTP storage would
                             // surface as an error.
                             throw std::runtime_error("no FTP here");
                         }};
    VaultController vault{service, preferences};
    const auto settle = [&](Kind kind) {
        // The vault answers asynchronously through Qt events, so its state is waited for, not read
        // straight after add().
        return processEventsUntil([&] { return vault.state().kind == kind; });
    };
    vault.add(vaultevent::CreateVault{"pw", 1});
    ASSERT_TRUE(settle(Kind::Unlocked)) << vault.state().message;

    ManualTaskRunner runner;
    FakeShieldMonitor monitor{runner};
    ShieldController shield{runner, monitor, [&] { vault.add(vaultevent::LockVault{}); },
                            [] { return 0.3; }};
    shield.dispatch(shieldevents::StartMonitoring{dir.path()});
    runner.runPending();
    // Runs one step past the calibration: i = 0 to 29 are idle samples that train the model, and i
    // = 30 is the burst. After an idle calibration it scores 0.5, which is above the threshold of
    // 0.3.
    for (std::size_t i = 0; i <= ShieldController::CALIBRATION_SAMPLES; ++i) {
        monitor.featureStream().publish(i < ShieldController::CALIBRATION_SAMPLES
                                            ? SlidingWindowFeatures{}
                                            : SlidingWindowFeatures{40, 20, 30, 1, 900});
        runner.runPending();
    }
    ASSERT_TRUE(shield.state().alarmActive);
    // The alarm only queued the lock on the vault, so its effect has to be waited for. Without
    // this the overlay could start from a vault that is still unlocked.
    ASSERT_TRUE(settle(Kind::Locked));
    ASSERT_FALSE(service.hasMasterKey());

    QStringList notices;
    AlarmOverlayModel overlay{{[&](VaultEvent event) { vault.add(std::move(event)); },
                               [&] { shield.dispatch(shieldevents::ResetAlarm{}); },
                               [&](const QString& text) { notices << text; }}};
    overlay.follow(vault);

    overlay.setPassword("wrong");
    overlay.resetAlarm();
    ASSERT_TRUE(processEventsUntil([&] { return !overlay.busy(); }));
    EXPECT_EQ(overlay.errorText(), "Invalid password. Unable to clear alarm.");
    EXPECT_EQ(vault.state().kind, Kind::VaultError);
    // Runs any reset the overlay might have dispatched, so the alarm still being active shows that
    // none was sent.
    runner.runPending();
    EXPECT_TRUE(shield.state().alarmActive);

    // Creating the vault may already have mounted it, so the unlock is measured as a difference.
    const std::size_t mountsBefore = mount.mountedKeys.size();
    overlay.setPassword("pw");
    overlay.resetAlarm();
    ASSERT_TRUE(processEventsUntil([&] { return !overlay.busy(); }));
    // The overlay's reset sits in the shield's queue, which the Qt event loop does not run. The
    // alarm is cleared and the monitor restarted here.
    runner.runPending();
    EXPECT_EQ(vault.state().kind, Kind::Unlocked);
    EXPECT_EQ(mount.mountedKeys.size(), mountsBefore + 1);
    EXPECT_TRUE(service.hasMasterKey());
    EXPECT_FALSE(shield.state().alarmActive);
    EXPECT_TRUE(shield.state().monitoring);
    EXPECT_EQ(shield.state().anomalyScore, 0.0);
    EXPECT_EQ(monitor.starts.size(), 2u) << "monitor restarted on the same folder";
    EXPECT_EQ(notices, QStringList{"Security alarm cleared. Vault unlocked."});
    // Lets the vault finish before the service, mount and folder it works with are destroyed.
    vault.waitForIdle();
}

}  // namespace
}  // namespace quillvex
