/*
 * Checks PosixProcessRunner against real child processes instead of mocks. The shell helper turns
 * a script into a command whose exit code carries the verdict, so many checks reduce to comparing
 * what run returns. Tests that need a live child call start and then use the returned handle to
 * poll, wait or terminate. Together they cover start errors, exit codes and signals, and what a
 * child takes over from its parent: environment, descriptors and ignored signals. Tests that
 * change state of the test process itself put it back before they end.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/linux/PosixProcessRunner.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

ProcessCommand shell(const std::string& script, std::vector<std::string> positional = {}) {
    // With sh -c, the first word after the script becomes $0. The extra "sh" fills that place, so
    // the caller's positional values start at $1.
    ProcessCommand command{"sh", {"-c", script, "sh"}};
    command.args.insert(command.args.end(), positional.begin(), positional.end());
    return command;
}

struct ExitCase {
    const char* name;
    ProcessCommand command;
    int exitCode;
};

class PosixRunExitCodeTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(PosixRunExitCodeTest, RunReturnsTheChildsExitCode) {
    PosixProcessRunner runner;
    EXPECT_EQ(runner.run(GetParam().command), GetParam().exitCode);
}

// Scripts report through their exit code: "exit 7" must come back as 7, and test gives 0 only if
// both arguments arrived unchanged, the empty one included. $$ is the shell's own process id, so
// it kills itself, and death by signal is reported as 128 plus the signal number, 128 + 9 = 137
// for SIGKILL.
INSTANTIATE_TEST_SUITE_P(
    Children, PosixRunExitCodeTest,
    ::testing::Values(ExitCase{"Success", {"true", {}}, 0}, ExitCase{"Failure", shell("exit 7"), 7},
                      // Arguments arrive byte for byte: no shell ever splits or expands them.
                      ExitCase{"ArgumentsVerbatim",
                               shell("test \"$1\" = 'two words; $(rm -rf x) *' && test \"$2\" = ''",
                                     {"two words; $(rm -rf x) *", ""}),
                               0},
                      ExitCase{"EndedBySignal", shell("kill -KILL $$"), 128 + SIGKILL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PosixProcessRunnerTest, ProgramsThatCannotStartRaiseStartErrors) {
    TempDir dir;
    // Created without execute permission, so starting it fails on access and not on its content.
    const auto notExecutable = dir.path() / "plain.txt";
    std::ofstream(notExecutable) << "text";
    const auto badFormat = dir.path() / "garbage";
    // The literal is split because E is a hex digit: written in one piece, the escape would read
    // on past 7f.
    std::ofstream(badFormat) << "\x7f"
                                "ELF not really";
    // Execute permission lets the start get past the access check, so that the content is what
    // fails.
    std::filesystem::permissions(badFormat, std::filesystem::perms::owner_all);

    PosixProcessRunner runner;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"quillvex-no-such-program", "not found"},
        {notExecutable.string(), "Permission denied"},
        {badFormat.string(), "Exec format error"}};
    for (const auto& [program, reason] : cases) {
        try {
            runner.start({program, {}});
            // A non-fatal failure, so the remaining programs are still tried.
            ADD_FAILURE() << program << " started";
        } catch (const ProcessStartError& error) {
            EXPECT_THAT(error.what(), HasSubstr(program)) << program;
            EXPECT_THAT(error.what(), HasSubstr(reason)) << program;
        }
    }
}

TEST(PosixProcessRunnerTest, TerminateEndsAChildAndReportsTheSignal) {
    PosixProcessRunner runner;
    auto child = runner.start({"sleep", {"30"}});
    EXPECT_TRUE(child->isRunning());
    // An empty result means the time ran out while the child was still running; sleep 30 is far
    // longer than 50 ms.
    EXPECT_FALSE(child->waitFor(50ms).has_value());
    child->terminate();
    EXPECT_FALSE(child->isRunning());
    // 128 + 15 = 143. Waiting after the end still gives the status, so terminate must not lose it.
    EXPECT_EQ(child->wait(), 128 + SIGTERM);
    child->terminate();  // ending an ended process does nothing
}

TEST(PosixProcessRunnerTest, TerminateForcesAChildThatIgnoresTheRequest) {
    PosixProcessRunner runner(200ms);
    // The child reports when it ignores SIGTERM, so the request cannot arrive before that.
    TempDir dir;
    const auto ready = dir.path() / "ready";
    // The empty trap makes the shell ignore SIGTERM, and only then is the ready file created. The
    // loop keeps the shell alive until something stronger ends it.
    auto child = runner.start(
        shell("trap '' TERM; : > \"$1\"; while :; do sleep 0.05; done", {ready.string()}));
    // Waits at most 200 * 10 ms = 2 s for the file, so a child that never gets ready cannot hang
    // the test here.
    for (int i = 0; i < 200 && !std::filesystem::exists(ready); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    child->terminate();
    // 128 + 9 = 137 proves that the child ended by SIGKILL and not by the SIGTERM it ignores.
    EXPECT_EQ(child->wait(), 128 + SIGKILL);
}

TEST(PosixProcessRunnerTest, ChildOutlivesTheThreadThatStartedIt) {
    // The kernel's parent-death signal follows the forking thread; a worker thread that ends
    // must not take the child with it.
    PosixProcessRunner runner;
    std::unique_ptr<ProcessHandle> child;
    // The join guarantees that the forking thread has ended before the child is looked at.
    std::thread([&] { child = runner.start({"sleep", {"30"}}); }).join();
    // Leaves time for a parent-death signal to take effect; checking at once could pass by luck.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(child->isRunning());
    child->terminate();
}

TEST(PosixProcessRunnerTest, TheCommandsVariablesAreSetOverTheInheritedEnvironment) {
    PosixProcessRunner runner;
    ::setenv("QV_TEST_INHERITED", "kept", 1);
    ::setenv("QV_TEST_REPLACED", "old", 1);
    // The script exits with 0 only if all four tests hold. The grep count of 1 shows that the
    // replaced variable appears once in the environment, not as an old and a new entry side by
    // side. The value 'a b=c' shows that spaces and a second equals sign survive.
    ProcessCommand command{
        "/bin/sh",
        {"-c",
         "[ \"$QV_TEST_INHERITED\" = kept ] && [ \"$QV_TEST_REPLACED\" = new ] && "
         "[ \"$QV_TEST_ADDED\" = 'a b=c' ] && [ $(env | grep -c '^QV_TEST_REPLACED=') = 1 ]"}};
    command.environment = {{"QV_TEST_REPLACED", SecretString("new")},
                           {"QV_TEST_ADDED", SecretString("a b=c")}};
    EXPECT_EQ(runner.run(command), 0);
    EXPECT_STREQ(::getenv("QV_TEST_REPLACED"), "old") << "our own environment is left alone";
    ::unsetenv("QV_TEST_INHERITED");
    ::unsetenv("QV_TEST_REPLACED");
}

TEST(PosixProcessRunnerTest, ChildInheritsNoDescriptorsAndDefaultSignals) {
    TempDir dir;
    // Opened without O_CLOEXEC, so a plain fork and exec would pass it on to the child.
    const int leaky = open((dir.path() / "open.txt").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(leaky, 0);
    // An ignored signal stays ignored across exec, unlike a handler, so the runner has to reset it
    // for the child.
    const auto previous = signal(SIGPIPE, SIG_IGN);

    PosixProcessRunner runner;
    const auto isOpenInChild = [&runner](int fd) {
        return runner.run(shell("test -e /proc/self/fd/$1", {std::to_string(fd)})) == 0;
    };
    const bool leakyOpen = isOpenInChild(leaky);
    // The counter-check: standard output must be seen as open, or the probe would answer "closed"
    // for everything.
    const bool stdoutOpen = isOpenInChild(STDOUT_FILENO);
    // 1 when SIGPIPE (bit 13 of the ignored-signal mask) is ignored in the child's child.
    const int pipeIgnored =
        runner.run(shell("m=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status); "
                         "exit $(( (0x$m & 0x1000) != 0 ))"));

    // The signal setting belongs to the whole process, so it is restored before the results are
    // checked.
    signal(SIGPIPE, previous);
    close(leaky);
    EXPECT_FALSE(leakyOpen) << "an open descriptor reached the child";
    EXPECT_TRUE(stdoutOpen);
    EXPECT_EQ(pipeIgnored, 0) << "the child kept SIGPIPE ignored";
}

}  // namespace
}  // namespace quillvex
