#pragma once

namespace quillvex {

/// Closes the process to others of the same user, as password managers do: on Linux no other
/// process without CAP_SYS_PTRACE may trace it or read /proc/PID/mem, and a crash writes no
/// core file (which would hold the key). On Windows, the mitigations the system offers for this
/// (see the implementation). Each program calls this first thing in main; where a step is not
/// allowed the program goes on without it.
void hardenProcess() noexcept;

/// A write to a pipe whose reader went away fails with an error instead of ending the program
/// (SIGPIPE), so a closed output never takes an unlocked vault down without its lock. Nothing
/// to do on Windows, which has no such signal.
void ignoreBrokenPipes() noexcept;

}  // namespace quillvex
