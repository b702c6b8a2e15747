/*
 * Checks how DbusSessionWatcher turns signals from a fake logind and fake screen savers into
 * session events, and how it takes and gives back the delay on sleep and shutdown. The fixture's
 * start() registers a callback that appends each event to a list, and tests send a command, run
 * the event loop and then read that list. Delays are checked through the buses' log, whose counts
 * keep growing within a test. The last test runs without the fixture, against buses that cannot be
 * reached.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include "controller/dbus/DbusSessionWatcher.h"
#include "support/QtTestApp.h"
#include "support/SessionBuses.h"

namespace quillvex {
namespace {

// One call of the watcher's callback, kept in order of arrival so that tests can check both the
// number of events and their content.
struct Reported {
    SessionEvent event;
    std::string reason;
};

class DbusSessionWatcherTest : public ::testing::Test {
  protected:
    DbusSessionWatcherTest() { qtTestApp(); }

    void start() {
        watcher.start([this](SessionEvent event, const std::string& reason) {
            reported.push_back({event, reason});
        });
    }

    testing::SessionBuses buses;
    testing::BusEnvironment environment{buses.systemAddress(), buses.sessionAddress()};
    DbusSessionWatcher watcher;
    std::vector<Reported> reported;
};

TEST_F(DbusSessionWatcherTest, EachSignalOfLogindAndTheScreenSaversIsOneEvent) {
    ASSERT_TRUE(buses.ready()) << buses.log();
    start();
    struct Case {
        const char* command;
        SessionEvent event;
        const char* reason;
    };
    const Case cases[] = {
        {"sleep", SessionEvent::kSleeping, sessionreasons::kSleeping},
        {"lock", SessionEvent::kScreenLocked, sessionreasons::kScreenLocked},
        {"saver", SessionEvent::kScreenLocked, sessionreasons::kScreenLocked},
        {"gnome-saver", SessionEvent::kScreenLocked, sessionreasons::kScreenLocked},
        {"shutdown", SessionEvent::kSessionEnding, sessionreasons::kShuttingDown},
        {"inactive", SessionEvent::kSessionEnding, sessionreasons::kSessionInactive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Starts each case with an empty list, so the size check below counts this case's events
        // alone.
        reported.clear();
        // Waking up, or nothing at all, is no event: it comes first, and must not be seen.
        ASSERT_TRUE(buses.send("wake"));
        ASSERT_TRUE(buses.send(c.command));
        ASSERT_TRUE(processEventsUntil([&] { return !reported.empty(); }, 5000));
        // Runs the loop for another 100 ms after the first event, so that a second report of the
        // same signal would be caught by the size check.
        processEventsUntil([] { return false; }, 100);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].event, c.event);
        EXPECT_EQ(reported[0].reason, c.reason);
    }
}

// A desktop that starts its programs as units of the user's service manager leaves them in no
// logind session of their own.
TEST_F(DbusSessionWatcherTest, AProgramOutsideTheSessionFollowsTheUsersGraphicalSession) {
    ASSERT_TRUE(buses.ready()) << buses.log();
    const char* id = std::getenv("XDG_SESSION_ID");
    // Copied before the variable is removed, because the pointer from getenv may no longer be
    // valid afterwards.
    const std::string sessionId = id ? id : "";
    ::unsetenv("XDG_SESSION_ID");
    // The fake must be told before start(), so that the watcher already meets this situation when
    // it looks for a session to follow.
    ASSERT_TRUE(buses.send("outside"));
    start();
    // The variable is put back right after start(), so the rest of the test process keeps its own
    // environment.
    if (!sessionId.empty()) ::setenv("XDG_SESSION_ID", sessionId.c_str(), 1);

    ASSERT_TRUE(buses.send("lock"));
    ASSERT_TRUE(processEventsUntil([&] { return !reported.empty(); }, 5000));
    EXPECT_EQ(reported[0].event, SessionEvent::kScreenLocked);
    ASSERT_TRUE(buses.send("inactive"));
    // The list is not cleared here, so the second event is awaited as a size of 2 and read at
    // index 1.
    ASSERT_TRUE(processEventsUntil([&] { return reported.size() == 2; }, 5000));
    EXPECT_EQ(reported[1].event, SessionEvent::kSessionEnding);
}

TEST_F(DbusSessionWatcherTest, TheDelayIsALogindInhibitorHeldUntilReleasedOrStopped) {
    ASSERT_TRUE(buses.ready()) << buses.log();
    start();
    struct Case {
        bool sleep;
        bool shutdown;
        const char* taken;  // the fake's line, none when nothing is asked
    };
    const Case cases[] = {
        {true, true, "inhibit sleep:shutdown Quillvex Locking the vault delay\n"},
        {true, false, "inhibit sleep Quillvex Locking the vault delay\n"},
        {false, true, "inhibit shutdown Quillvex Locking the vault delay\n"},
        {false, false, nullptr},
    };
    // Releases logged so far. It rises by one in each case that takes a delay, so it ends the loop
    // at 3.
    int released = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sleep) + std::to_string(c.shutdown));
        watcher.holdDelay(c.sleep, c.shutdown);
        // Asking for neither kind must leave nothing held. The previous case has already released
        // its delay, so nothing older can hide a mistake here.
        if (!c.taken) {
            EXPECT_FALSE(watcher.holdsDelay());
            continue;
        }
        ASSERT_TRUE(buses.waitFor(c.taken)) << buses.log();
        EXPECT_TRUE(watcher.holdsDelay());
        ASSERT_TRUE(buses.send("inhibitors"));
        // Each "inhibitors" command adds one line, hence the running total: the first case expects
        // one "held 1" line, the second two. A leaked descriptor would give a different number in
        // the line.
        EXPECT_EQ(buses.count("held 1\n"), released + 1)
            << "one descriptor, kept open: " << buses.log();
        EXPECT_EQ(buses.count("released\n"), released);
        watcher.releaseDelay();
        ASSERT_TRUE(buses.waitFor("released\n", ++released)) << buses.log();
        EXPECT_FALSE(watcher.holdsDelay());
    }

    // Stopping lets go of a delay still held, as a process that ends does.
    watcher.holdDelay(true, true);
    // The count is 2 because the first case of the loop has already logged one combined delay; the
    // lines for sleep alone or shutdown alone do not match.
    ASSERT_TRUE(buses.waitFor("inhibit sleep:shutdown", 2)) << buses.log();
    watcher.stop();
    EXPECT_TRUE(buses.waitFor("released\n", released + 1)) << buses.log();
}

TEST(DbusSessionWatcherWithoutBuses, SaysOnceWhatItCannotFollowAndHoldsNoDelay) {
    // Called here because this test has no fixture whose constructor would do it.
    qtTestApp();
    testing::BusEnvironment none("unix:path=/nonexistent/quillvex-test-bus", "");
    std::ostringstream said;
    auto* previous = std::cout.rdbuf(said.rdbuf());
    {
        DbusSessionWatcher watcher;
        watcher.start([](SessionEvent, const std::string&) {});
        watcher.holdDelay(true, true);
        EXPECT_FALSE(watcher.holdsDelay());
        // Releasing with nothing held must be accepted and must not add a second line of output.
        watcher.releaseDelay();
    }
    std::cout.rdbuf(previous);
    const std::string text = said.str();
    EXPECT_EQ(text.find("Screen locks cannot be followed here: "), 0u) << text;
    EXPECT_NE(text.find("no system bus"), std::string::npos) << text;
    EXPECT_NE(text.find("the screen saver (no session bus)"), std::string::npos) << text;
    // Both missing buses are reported in a single line, and the failed holdDelay() adds none of
    // its own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

}  // namespace
}  // namespace quillvex
