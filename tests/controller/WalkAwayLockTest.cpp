/*
 * Moves the desktop vault controller from unlocked to locked by sending session signals over
 * private D-Bus buses, and checks the message, the saving and the delay asked of logind. Most
 * tests unlock through the fixture, with a DbusSessionWatcher and a WalkAwayLock built over its
 * controller and preferences. A command sent to the fake buses arrives at the watcher as a signal,
 * and the lock that follows shows in the controller's state and the fake mount's calls. Delays are
 * read from the buses' log, which grows during a test, so expected counts are running totals.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "controller/VaultController.h"
#include "controller/WalkAwayLock.h"
#include "controller/dbus/DbusSessionWatcher.h"
#include "profile/PreferencesStore.h"
#include "support/ControllerOverFakeMount.h"
#include "support/FakeMountService.h"
#include "support/QtTestApp.h"
#include "support/SessionBuses.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"
#include "vault/VaultService.h"

namespace quillvex {
namespace {

using Kind = VaultState::Kind;

/// The desktop application's vault controller over a real D-Bus watcher, on private buses
/// with a fake logind and screen savers.
class WalkAwayLockTest : public ::testing::Test {
  protected:
    WalkAwayLockTest() { qtTestApp(); }

    /// Unlocks (creating the vault the first time) and waits until the controller says so.
    void unlock() {
        controller.add(created ? VaultEvent(vaultevent::UnlockWithPassword{"pw"})
                               : VaultEvent(vaultevent::CreateVault{"pw", 1}));
        created = true;
        ASSERT_TRUE(processEventsUntil([&] { return controller.state().kind == Kind::Unlocked; }))
            << controller.state().message;
        // Drops the calls made while creating or opening the vault, so that a test can compare the
        // list with exactly what locking did.
        mount.calls.clear();
    }
    bool lockedWithin(int milliseconds) {
        return processEventsUntil(
            [&] {
                // A VaultError whose fallback is Locked counts as locked too, so a test that cares
                // how the lock ended must also compare the message.
                const auto kind = controller.state().kind;
                return kind == Kind::Locked ||
                       (kind == Kind::VaultError && controller.state().fallback == Kind::Locked);
            },
            milliseconds);
    }

    // The order of these members matters: the buses must exist before the environment reads their
    // addresses, and both come before the vault. Destruction runs in reverse, so the buses go
    // last.
    testing::SessionBuses buses;
    testing::BusEnvironment environment{buses.systemAddress(), buses.sessionAddress()};
    testing::ControllerOverFakeMount vault;
    PreferencesStore& preferences = vault.preferences;
    FakeMountService& mount = vault.mount;
    VaultService& service = vault.service;
    VaultController& controller = vault.controller;
    // Chooses the event in unlock(): the first call of a test creates the vault, later calls open
    // it with the same password.
    bool created = false;
};

TEST_F(WalkAwayLockTest, EachSignalLocksWithinASecondSavingFirstAndReleasesTheDelayAfter) {
    ASSERT_TRUE(buses.ready()) << buses.log();
    DbusSessionWatcher watcher;
    WalkAwayLock walkAway(controller, preferences, watcher);
    struct Case {
        const char* command;
        const char* message;
    };
    const Case cases[] = {
        {"sleep", "The vault was locked because the computer is going to sleep."},
        {"lock", "The vault was locked because the screen locked."},
        {"saver", "The vault was locked because the screen locked."},
        {"gnome-saver", "The vault was locked because the screen locked."},
        {"shutdown", "The vault was locked because the computer is shutting down."},
        {"inactive",
         "The vault was locked because the session was left (log-out or a switch to another "
         "user)."},
    };
    // Counts the delays taken over all cases. In the first case it becomes 1 with no release
    // logged yet; in the second it becomes 2 with one release behind it.
    int taken = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        unlock();
        ASSERT_TRUE(
            buses.waitFor("inhibit sleep:shutdown Quillvex Locking the vault delay\n", ++taken))
            << buses.log();
        // One release fewer than delays taken means that the current delay is still held, while
        // those of the earlier cases have been let go.
        EXPECT_EQ(buses.count("released\n"), taken - 1) << "held while unlocked";

        ASSERT_TRUE(buses.send(c.command));
        ASSERT_TRUE(lockedWithin(1000)) << VaultState::kindName(controller.state().kind);
        EXPECT_EQ(controller.state().message, c.message);
        // The comparison is exact: saving must come before unmounting, and neither may happen
        // twice.
        EXPECT_EQ(mount.calls, (std::vector<std::string>{"save", "unmount"}));
        EXPECT_FALSE(service.hasMasterKey());
        // The release is awaited after the lock is seen, because it may reach the log a little
        // later than the state change.
        EXPECT_TRUE(buses.waitFor("released\n", taken)) << buses.log();
    }
}

TEST_F(WalkAwayLockTest, ASwitchedOffKindNeitherLocksNorDelaysTheComputer) {
    ASSERT_TRUE(buses.ready()) << buses.log();
    struct Case {
        std::string_view key;
        const char* command;
        // The trailing space is part of the match: "inhibit sleep " does not match a line that
        // begins "inhibit sleep:shutdown ".
        const char* delay;  // what is still delayed while unlocked
    };
    const Case cases[] = {
        {prefkeys::kLockOnSleep, "sleep", "inhibit shutdown "},
        {prefkeys::kLockOnScreenLock, "lock", "inhibit sleep:shutdown "},
        {prefkeys::kLockOnScreenLock, "saver", "inhibit sleep:shutdown "},
        {prefkeys::kLockOnSessionEnd, "shutdown", "inhibit sleep "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Switched off before the watcher and the lock are built, so this covers a preference that
        // is already off at the start; the next test changes it while unlocked.
        preferences.setBool(c.key, false);
        DbusSessionWatcher watcher;
        WalkAwayLock walkAway(controller, preferences, watcher);
        // Taken before unlocking because cases can share a line: the "saver" case finds the one
        // logged by the "lock" case and must wait for one more.
        const int before = buses.count(c.delay);
        unlock();
        ASSERT_TRUE(buses.waitFor(c.delay, before + 1)) << buses.log();

        ASSERT_TRUE(buses.send(c.command));
        // When it passes, this uses up the whole 500 ms, with the event loop running so that a
        // signal could take effect.
        EXPECT_FALSE(lockedWithin(500)) << controller.state().message;
        EXPECT_TRUE(service.hasMasterKey());
        EXPECT_TRUE(mount.calls.empty());

        // Locks by hand, so that the next case starts from a locked vault and its unlock() causes
        // a new delay to be taken. Removing the key then ends the override for the cases that
        // follow.
        controller.add(vaultevent::LockVault{});
        ASSERT_TRUE(lockedWithin(5000));
        preferences.remove(c.key);
    }
}

TEST_F(WalkAwayLockTest, ASleepSwitchedOffWhileUnlockedNoLongerWaitsForTheVault) {
    ASSERT_TRUE(buses.ready()) << buses.log();
    DbusSessionWatcher watcher;
    WalkAwayLock walkAway(controller, preferences, watcher);
    unlock();
    ASSERT_TRUE(buses.waitFor("inhibit sleep:shutdown ")) << buses.log();

    preferences.setBool(prefkeys::kLockOnSleep, false);
    ASSERT_TRUE(buses.send("sleep"));
    // The signal reaches the watcher only while the event loop runs.
    const auto seen = [&](const char* line) {
        return processEventsUntil(
            [&] { return buses.waitFor(line, 1, std::chrono::milliseconds(10)); }, 5000);
    };
    EXPECT_TRUE(seen("released\n")) << "the sleep goes ahead: " << buses.log();
    // The combined delay is given up and one for shutdown alone is taken, since only locking on
    // sleep was switched off.
    EXPECT_TRUE(seen("inhibit shutdown ")) << "the shutdown still waits: " << buses.log();
    EXPECT_FALSE(lockedWithin(300));
    EXPECT_TRUE(service.hasMasterKey());
}

TEST_F(WalkAwayLockTest, OpenFilesDoNotHoldTheLockAndAreNamedAfterTheReason) {
    ASSERT_TRUE(buses.ready()) << buses.log();
    DbusSessionWatcher watcher;
    WalkAwayLock walkAway(controller, preferences, watcher);
    unlock();
    // The fake reports a file that is unsaved and still open; the lock must finish within the same
    // second as without it, and the file name goes into the message after the reason.
    mount.unsaved = {"report.odt"};
    mount.unsavedAreOpen = true;

    ASSERT_TRUE(buses.send("sleep"));
    ASSERT_TRUE(lockedWithin(1000));
    EXPECT_EQ(controller.state().message,
              "The vault was locked because the computer is going to sleep. The vault was locked "
              "anyway; the last changes of these files were not saved: report.odt.");
    EXPECT_FALSE(service.hasMasterKey());
    EXPECT_TRUE(buses.waitFor("released\n")) << buses.log();
}

TEST_F(WalkAwayLockTest, ALockThatFailsReleasesTheDelayAtOnceAndSaysSo) {
    ASSERT_TRUE(buses.ready()) << buses.log();
    DbusSessionWatcher watcher;
    WalkAwayLock walkAway(controller, preferences, watcher);
    unlock();
    ASSERT_TRUE(buses.waitFor("inhibit sleep:shutdown ")) << buses.log();
    // Makes the save step of the lock throw, so the lock fails after the signal has started it.
    mount.duringSave = [] { throw std::runtime_error("the storage went away"); };

    std::ostringstream said;
    // Output is captured only around the signal. The results are kept in variables and asserted
    // after the buffer is restored, because a failing ASSERT would return early and leave
    // std::cout pointing at a destroyed local stream.
    auto* previous = std::cout.rdbuf(said.rdbuf());
    const bool sent = buses.send("sleep");
    const bool released = processEventsUntil(
        [&] { return buses.waitFor("released\n", 1, std::chrono::milliseconds(10)); }, 5000);
    std::cout.rdbuf(previous);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(released) << buses.log();
    EXPECT_NE(said.str().find(std::string(WalkAwayLock::kLockFailedPrefix) +
                              "Exception: the storage went away"),
              std::string::npos)
        << said.str();
}

TEST_F(WalkAwayLockTest, ALockedVaultTakesNoDelayAndIgnoresTheSignals) {
    ASSERT_TRUE(buses.ready()) << buses.log();
    DbusSessionWatcher watcher;
    WalkAwayLock walkAway(controller, preferences, watcher);
    controller.add(vaultevent::CheckVaultStatus{});
    ASSERT_TRUE(processEventsUntil([&] { return controller.state().kind == Kind::NoVault; }));
    // The status check may itself have called the mount, so the test compares with this count
    // instead of expecting an empty list.
    const std::size_t before = mount.calls.size();
    ASSERT_TRUE(buses.send("sleep"));
    // The condition is never true, so this simply runs the event loop for 300 ms and gives the
    // signal time to arrive.
    processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(controller.state().kind, Kind::NoVault);
    EXPECT_EQ(mount.calls.size(), before);
    EXPECT_EQ(buses.count("inhibit "), 0) << buses.log();
}

}  // namespace
}  // namespace quillvex
