#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "crypto/SecretString.h"

namespace quillvex {

/// A child process to run: the program and its arguments, each argument handed to the
/// program as it is. No shell ever sees them, so no argument can change what is run.
struct ProcessCommand {
    std::string program;
    std::vector<std::string> args;
    /// Variables set for the child over this program's own environment. Unlike the command
    /// line, a process's environment is readable by its own user only, so this is where a
    /// secret for the child goes; the values are wiped when the command is dropped.
    std::vector<std::pair<std::string, SecretString>> environment{};

    /// What is run: the program and its arguments. The environment is left out, as it may
    /// carry a secret in an encoding that differs at every start.
    bool operator==(const ProcessCommand& other) const {
        return program == other.program && args == other.args;
    }
};

/// The program could not be started at all (not found, not executable, no resources).
class ProcessStartError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// A started child process. Dropping the handle leaves the process running.
class ProcessHandle {
  public:
    virtual ~ProcessHandle() = default;

    virtual bool isRunning() = 0;
    /// Blocks until the process has ended; its exit code (128 + signal when a signal ended it).
    virtual int wait() = 0;
    /// As wait(), giving up after `timeout`: none while the process still runs.
    virtual std::optional<int> waitFor(std::chrono::milliseconds timeout) = 0;
    /// Asks the process to end, forces it after a short grace period, and returns once it has
    /// ended. Ending a process that has already ended does nothing.
    virtual void terminate() noexcept = 0;
    /// Ends the process at once, giving it no chance to act first, and returns once it has
    /// ended. Ending a process that has already ended does nothing.
    virtual void kill() noexcept = 0;
};

/// Starts child processes. Their output is discarded; their input is empty.
class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;

    /// Starts the command, waits until it ends and returns its exit code. Throws
    /// ProcessStartError when it cannot be started.
    virtual int run(const ProcessCommand& command) = 0;
    /// Starts the command without waiting. Throws ProcessStartError when it cannot be
    /// started. The child ends with this application: it never outlives the process that
    /// started it.
    virtual std::unique_ptr<ProcessHandle> start(const ProcessCommand& command) = 0;
};

/// The process runner of the platform this program was built for.
std::shared_ptr<ProcessRunner> makeProcessRunner();

}  // namespace quillvex
