#pragma once

#include <array>

#ifndef _WIN32
#include <csignal>
#endif

namespace quillvex::cli {

/// The requests to stop that reach a running command, taken over while the object lives:
/// SIGINT and SIGTERM (Ctrl+C, Ctrl+Break and the console's end on Windows), and the lock
/// requests of "quillvex-cli lock" (SIGUSR1, and SIGUSR2 to lock anyway). The handler only
/// notes the request; the command reads it when it can act on it. One at a time per process.
class TerminationRequests {
  public:
    TerminationRequests();
    ~TerminationRequests();
    TerminationRequests(const TerminationRequests&) = delete;
    TerminationRequests& operator=(const TerminationRequests&) = delete;

    /// Whether a request came that take() has not handed out yet.
    static bool pending();
    /// The request since the last call (its signal, or the console event + 1 on Windows),
    /// 0 for none.
    static int take();
    /// Whether the request asks to lock even when what the drive holds cannot be saved.
    static bool asksToLockAnyway(int request);

  private:
#ifndef _WIN32
    static constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGUSR1, SIGUSR2};
    std::array<struct sigaction, 4> previous_{};
#endif
};

}  // namespace quillvex::cli
