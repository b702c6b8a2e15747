#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/ProcessRunner.h"

namespace quillvex {

/// Forks and executes children from one thread that lives as long as the process.
///
/// Children ask the kernel for SIGTERM when their parent goes away, so none outlives the
/// application. The kernel ties that signal to the thread that forked, not to the process:
/// forking from a short-lived worker thread would end the child as soon as that thread
/// finished. Hence every fork happens on this one long-lived thread.
class PosixProcessSpawner {
  public:
    /// The one spawner of the process (its thread is never stopped).
    static PosixProcessSpawner& instance();

    /// Starts `command` with empty input and discarded output, every other descriptor
    /// closed. Returns the child's id; throws ProcessStartError when it cannot be executed.
    pid_t spawn(const ProcessCommand& command);

    /// The executable that `program` names: itself when it holds a "/", else the first
    /// match on PATH. Throws ProcessStartError when there is none.
    static std::string resolveExecutable(const std::string& program);

  private:
    PosixProcessSpawner();
    void serve();
    static pid_t forkAndExec(const std::string& executable, const ProcessCommand& command);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace quillvex
