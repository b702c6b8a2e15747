#include "platform/linux/PosixProcessHandle.h"

#ifndef _WIN32

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

namespace quillvex {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);
// Exit code reported when the child was reaped elsewhere (SIGCHLD ignored by the process).
constexpr int kUnknownExitCode = -1;

int decodeStatus(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return kUnknownExitCode;
}

}  // namespace

PosixProcessHandle::PosixProcessHandle(pid_t pid, std::chrono::milliseconds terminateGrace)
    : pid_(pid), terminateGrace_(terminateGrace) {}

std::optional<int> PosixProcessHandle::reap(bool block) {
    {
        std::lock_guard lock(mutex_);
        if (exitCode_) {
            return exitCode_;
        }
    }
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    std::lock_guard lock(mutex_);
    if (result == pid_) {
        exitCode_ = decodeStatus(status);
    } else if (result < 0 && !exitCode_) {
        // ECHILD: another waiter (or an ignored SIGCHLD) already collected it.
        exitCode_ = kUnknownExitCode;
    }
    return exitCode_;
}

bool PosixProcessHandle::isRunning() {
    return !reap(false).has_value();
}

int PosixProcessHandle::wait() {
    return *reap(true);
}

std::optional<int> PosixProcessHandle::waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto code = reap(false)) {
            return code;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

void PosixProcessHandle::signal(int number) {
    // Only a child not yet reaped may be signalled: a reaped id can belong to a stranger.
    std::lock_guard lock(mutex_);
    if (!exitCode_) {
        ::kill(pid_, number);
    }
}

void PosixProcessHandle::terminate() noexcept {
    if (!isRunning()) {
        return;
    }
    signal(SIGTERM);
    if (!waitFor(terminateGrace_)) {
        signal(SIGKILL);
        wait();
    }
}

void PosixProcessHandle::kill() noexcept {
    if (!isRunning()) {
        return;
    }
    signal(SIGKILL);
    wait();
}

}  // namespace quillvex

#endif  // _WIN32
