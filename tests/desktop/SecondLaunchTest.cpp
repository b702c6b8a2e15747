/*
 * Runs several copies of the real application as child processes that share one runtime folder,
 * and checks that only one stays. Each later launch must report the running one and exit, while
 * the running one notices the launch. Killing the first without warning then checks that a new
 * launch can take over the leftovers. A probe of the instance socket tells when a copy is ready,
 * and the next launch must wait for it.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "shell/ui/ShellTexts.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

/// Launches of the real desktop application for one user, in a private runtime folder.
class SecondLaunchTest : public ::testing::Test {
  protected:
    SecondLaunchTest() {
        // The member initialisers have already run here, so the path is set and only the folder
        // itself is missing.
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    }

    // Every copy gets the same folders, which is what makes them find each other, and keeps them
    // apart from an application the user is running.
    std::unique_ptr<ChildProcess> launch() {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{QUILLVEX_BINARY_DIR "/src/desktop/quillvex"},
            std::map<std::string, std::string>{
                {"XDG_RUNTIME_DIR", runtime.string()},
                {"HOME", dir.path().string()},
                {"XDG_CONFIG_HOME", (dir.path() / "xdg").string()},
                {"QUILLVEX_CONFIG_DIR", (dir.path() / "config").string()},
                {"QT_QPA_PLATFORM", "offscreen"}});
    }

    /// Waits until an instance listens on the socket (a file left by a dead one refuses).
    bool listening() const {
        const std::string path = (runtime / "quillvex-instance.socket").string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds. std::string::copy adds no terminator,
        // but the zeroed structure already supplies it.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        // Up to 300 tries with pauses of 50 ms, about 15 seconds in all.
        for (int i = 0; i < 300; ++i) {
            // A new socket for each try, because one whose connect failed cannot be reused
            // portably. The close-on-exec flag keeps it out of child processes.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool answered =
                ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (answered) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Must stay ahead of runtime, whose initialiser reads it.
    TempDir dir;
    std::filesystem::path runtime = dir.path() / "run";
};

TEST_F(SecondLaunchTest, ASecondLaunchBringsTheRunningWindowForwardAndExits) {
    auto first = launch();
    // Without this wait the two launches would race, and the second could become the running
    // instance.
    ASSERT_TRUE(listening()) << first->err();

    auto second = launch();
    ASSERT_TRUE(second->waitForOutput(shelltexts::kAlreadyRunning, std::chrono::seconds(20)))
        << second->err();
    EXPECT_EQ(second->wait(), 0);
    EXPECT_TRUE(first->waitForOutput(shelltexts::kAnotherLaunch, std::chrono::seconds(10)));

    // An instance that died leaves its lock and socket behind; the next launch takes over.
    first->signal(SIGKILL);
    // Makes sure the killed process is gone before the next launch, so its lock and socket are
    // truly abandoned.
    first->wait();
    auto third = launch();
    // The old socket file alone does not satisfy this: a connection succeeds only once the third
    // copy listens.
    ASSERT_TRUE(listening()) << third->err();
    // Shows that the third copy is a full replacement: it turns later launches away and hears of
    // them, as the first did.
    auto fourth = launch();
    ASSERT_TRUE(fourth->waitForOutput(shelltexts::kAlreadyRunning, std::chrono::seconds(20)))
        << fourth->err();
    EXPECT_TRUE(third->waitForOutput(shelltexts::kAnotherLaunch, std::chrono::seconds(10)))
        << third->err();
}

}  // namespace
}  // namespace quillvex
