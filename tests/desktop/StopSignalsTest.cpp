// The signals a desktop session sends while the vault is unlocked: a log-out or `kill` locks in
// order and then quits, a lock request from a shell locks and keeps running, and the serving
// record tells other runs who serves the vault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <future>

#include "controller/VaultController.h"
#include "desktop/ServingRecordKeeper.h"
#include "desktop/StopSignals.h"
#include "profile/PreferencesStore.h"
#include "profile/ServingRecord.h"
#include "support/ControllerOverFakeMount.h"
#include "support/DesktopTestApp.h"
#include "support/QtTestApp.h"

namespace quillvex {
namespace {

using Kind = VaultState::Kind;

class StopSignalsTest : public ::testing::Test {
  protected:
    StopSignalsTest() {
        desktopTestApp();
        controller.add(vaultevent::CreateVault{"a long password", 1});
        EXPECT_TRUE(processEventsUntil([&] { return controller.state().kind == Kind::Unlocked; }))
            << controller.state().message;
    }

    std::size_t callsNamed(const std::string& name) {
        std::lock_guard lock(mount.mutex);
        return static_cast<std::size_t>(std::count(mount.calls.begin(), mount.calls.end(), name));
    }

    testing::ControllerOverFakeMount vault;
    const TempDir& dir = vault.dir;
    FakeMountService& mount = vault.mount;
    VaultService& service = vault.service;
    VaultController& controller = vault.controller;
};

TEST_F(StopSignalsTest, EachStopSignalSavesAndLocksBeforeTheAppQuits) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        if (!service.hasMasterKey()) {
            controller.add(vaultevent::UnlockWithPassword{"a long password"});
            ASSERT_TRUE(processEventsUntil([&] { return controller.state().isUnlocked(); }));
        }
        // One stop per run of the app: each signal meets an app that has not been asked yet.
        int quits = 0;
        StopSignals stop(controller, [&] { quits += service.hasMasterKey() ? 100 : 1; });
        // A file the drive cannot save does not hold the quit up: it is named, and the lock
        // goes on.
        mount.unsaved = {"/draft.txt"};
        const std::size_t savesBefore = callsNamed("save");
        std::raise(signal);
        ASSERT_TRUE(processEventsUntil([&] { return quits > 0; }));
        EXPECT_EQ(quits, 1) << "quit once, and only once locked";
        EXPECT_EQ(callsNamed("save"), savesBefore + 1) << "what the drive holds is saved first";
        EXPECT_NE(controller.state().message.find("/draft.txt"), std::string::npos)
            << controller.state().message;
    }
}

TEST_F(StopSignalsTest, ASecondStopSignalQuitsAtOnceWhileTheLockStillWaits) {
    int quits = 0;
    StopSignals stop(controller, [&] { ++quits; });
    // The unmount holds the lock up, as a drive with a slow last upload does.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> unmounting{false};
    mount.duringUnmount = [released, &unmounting] {
        unmounting = true;
        released.wait();
    };
    std::raise(SIGTERM);
    ASSERT_TRUE(processEventsUntil([&] { return unmounting.load(); }, 5000));
    EXPECT_EQ(quits, 0) << "the lock is still under way";
    std::raise(SIGTERM);
    EXPECT_TRUE(processEventsUntil([&] { return quits == 1; }));
    release.set_value();
    controller.waitForIdle();
}

TEST_F(StopSignalsTest, ALockRequestFromAShellLocksAndTheAppKeepsRunning) {
    int quits = 0;
    StopSignals stop(controller, [&] { ++quits; });
    std::raise(SIGUSR1);
    EXPECT_TRUE(processEventsUntil([&] { return controller.state().kind == Kind::Locked; }))
        << controller.state().message;
    EXPECT_FALSE(service.hasMasterKey());
    EXPECT_EQ(quits, 0);
}

TEST_F(StopSignalsTest, TheServingRecordFollowsTheUnlockedVault) {
    const auto folder = dir.path() / "profile";
    ServingRecordKeeper keeper(controller, service, folder,
                               [] { return std::optional<std::filesystem::path>("/mnt/Z"); });
    controller.add(vaultevent::LockVault{});
    ASSERT_TRUE(processEventsUntil([&] { return controller.state().kind == Kind::Locked; }));
    EXPECT_FALSE(ServingRecord::current(folder));
    controller.add(vaultevent::UnlockWithPassword{"a long password"});
    ASSERT_TRUE(processEventsUntil([&] { return controller.state().isUnlocked(); }));
    const auto served = ServingRecord::current(folder);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->pid, ::getpid());
    EXPECT_EQ(served->mountPoint, "/mnt/Z");
    EXPECT_EQ(served->address, "http://127.0.0.1:4711/");
    controller.add(vaultevent::LockVault{});
    ASSERT_TRUE(processEventsUntil([&] { return controller.state().kind == Kind::Locked; }));
    EXPECT_FALSE(ServingRecord::current(folder));
}

}  // namespace
}  // namespace quillvex
