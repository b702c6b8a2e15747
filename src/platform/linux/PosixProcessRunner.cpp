/*
 * Starts children through the one shared spawner and wraps each pid in a handle that carries the
 * grace period for terminate(). run() blocks until the child ends; a failed start throws before
 * any handle exists.
 */
#include "platform/linux/PosixProcessRunner.h"

#ifndef _WIN32

#include "platform/linux/PosixProcessHandle.h"
#include "platform/linux/PosixProcessSpawner.h"

namespace quillvex {

PosixProcessRunner::PosixProcessRunner(std::chrono::milliseconds terminateGrace)
    : terminateGrace_(terminateGrace) {}

int PosixProcessRunner::run(const ProcessCommand& command) {
    return start(command)->wait();
}

std::unique_ptr<ProcessHandle> PosixProcessRunner::start(const ProcessCommand& command) {
    const pid_t pid = PosixProcessSpawner::instance().spawn(command);
    return std::make_unique<PosixProcessHandle>(pid, terminateGrace_);
}

std::shared_ptr<ProcessRunner> makeProcessRunner() {
    return std::make_shared<PosixProcessRunner>();
}

}  // namespace quillvex

#endif  // _WIN32
