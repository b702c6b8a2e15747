#include <gtest/gtest.h>

#include "CliTestFixture.h"
#include "support/SessionBuses.h"

namespace quillvex {
namespace {

/// quillvex-cli unlock on a desktop whose buses (private, with a fake logind and screen
/// savers) tell it the user walks away.
class CliWalkAwayLockTest : public CliEndToEndTest {
  protected:
    CliWalkAwayLockTest() { extraEnv = buses.environment(); }

    std::pair<std::unique_ptr<ChildProcess>, std::string> unlock(
        std::vector<std::string> more = {}) {
        std::vector<std::string> args{"unlock", "--no-mount", "--password-stdin"};
        args.insert(args.end(), more.begin(), more.end());
        return serve(args, "correct horse 1\n");
    }
    /// Ends a run that is still serving, as Ctrl+C does.
    static void stop(ChildProcess& child) {
        child.interrupt();
        EXPECT_EQ(child.wait(), 0) << child.err();
    }

    testing::SessionBuses buses;
};

TEST_F(CliWalkAwayLockTest, EachSignalLocksWithinASecondAndTheWrittenFilesAreSaved) {
    ASSERT_TRUE(buses.ready()) << buses.log();
    createVault(1);
    struct Case {
        const char* command;
        const char* reason;
    };
    const Case cases[] = {
        {"sleep", "The vault was locked because the computer is going to sleep.\n"},
        {"lock", "The vault was locked because the screen locked.\n"},
        {"saver", "The vault was locked because the screen locked.\n"},
    };
    int taken = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto [child, url] = unlock();
        ASSERT_FALSE(url.empty()) << child->out() << child->err();
        ASSERT_TRUE(
            buses.waitFor("inhibit sleep:shutdown Quillvex Locking the vault delay\n", ++taken))
            << buses.log();
        EXPECT_EQ(upload(url, std::string(c.command) + ".txt",
                         std::string("written before ") + c.command),
                  201u);
        EXPECT_EQ(buses.count("released\n"), taken - 1) << "held while unlocked";

        ASSERT_TRUE(buses.send(c.command));
        EXPECT_TRUE(child->waitForOutput(c.reason, std::chrono::seconds(1))) << child->out();
        EXPECT_EQ(child->wait(), 0) << child->err();
        EXPECT_NE(child->out().find("Vault locked.\n"), std::string::npos) << child->out();
        EXPECT_TRUE(buses.waitFor("released\n", taken)) << buses.log();
    }

    auto [child, url] = unlock({"--no-lock-on-sleep"});
    ASSERT_FALSE(url.empty()) << child->out() << child->err();
    for (const auto& c : cases) {
        EXPECT_EQ(download(url, std::string(c.command) + ".txt"),
                  std::string("written before ") + c.command);
    }
    stop(*child);
}

TEST_F(CliWalkAwayLockTest, ASwitchedOffSettingOrTheFlagLeavesTheVaultServed) {
    ASSERT_TRUE(buses.ready()) << buses.log();
    createVault(1);
    EXPECT_EQ(run({"config", "set", "lock_on_sleep", "false"})->wait(), 0);
    EXPECT_EQ(run({"config", "get", "lock_on_sleep"})->out(), "false\n");
    EXPECT_EQ(run({"config", "get", "lock_on_screen_lock"})->out(), "true\n");
    struct Case {
        std::vector<std::string> flags;
        const char* command;
        const char* delay;  // what the run delays, none with the flag
    };
    const Case cases[] = {
        {{}, "sleep", "inhibit shutdown "},
        {{"--no-lock-on-sleep"}, "lock", nullptr},
        {{"--no-lock-on-sleep"}, "shutdown", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const int delays = buses.count("inhibit ");
        auto [child, url] = unlock(c.flags);
        ASSERT_FALSE(url.empty()) << child->out() << child->err();
        if (c.delay) {
            EXPECT_TRUE(buses.waitFor(c.delay)) << buses.log();
        }

        ASSERT_TRUE(buses.send(c.command));
        EXPECT_FALSE(child->waitForOutput("The vault was locked", std::chrono::milliseconds(500)));
        EXPECT_EQ(upload(url, "still.txt", "served"), 201u) << "still unlocked";
        if (!c.delay) {
            EXPECT_EQ(buses.count("inhibit "), delays) << buses.log();
        }
        stop(*child);
    }
}

TEST_F(CliWalkAwayLockTest, WithoutAnyBusUnlockWorksAndSaysSoOnce) {
    createVault(1);
    extraEnv = {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillvex-test-bus"},
                {"DBUS_SESSION_BUS_ADDRESS", ""}};
    auto [child, url] = unlock();
    ASSERT_FALSE(url.empty()) << child->out() << child->err();
    EXPECT_EQ(upload(url, "a.txt", "served"), 201u);
    stop(*child);
    const std::string said = "Screen locks cannot be followed here: ";
    const auto first = child->out().find(said);
    EXPECT_NE(first, std::string::npos) << child->out();
    EXPECT_EQ(child->out().find(said, first + 1), std::string::npos) << child->out();
    EXPECT_NE(child->out().find("Vault locked.\n"), std::string::npos);
}

}  // namespace
}  // namespace quillvex
