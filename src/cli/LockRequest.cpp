/*
 * Finds the process named in the profile's serving record, signals it and then polls that record
 * until it is gone or the timeout runs out. The vanished record is the only sign of success, since
 * the other process sends no reply. Each return of kStillUnlocked fills detail_ first with the
 * text to show.
 */
#include "cli/LockRequest.h"

#include <thread>

#ifndef _WIN32
#include <csignal>
#include <cstring>
#endif

#include "profile/ServingRecord.h"

namespace quillvex::cli {

LockRequest::LockRequest(std::filesystem::path profileFolder)
    : profileFolder_(std::move(profileFolder)) {}

LockRequest::Outcome LockRequest::send(bool force, std::chrono::seconds timeout) {
    const auto served = ServingRecord::current(profileFolder_);
    if (!served) return Outcome::kNotServed;
#ifdef _WIN32
    (void)force;
    (void)timeout;
    detail_ =
        "On Windows, lock the vault from the window that unlocked it (Ctrl+C) or from the "
        "app.";
    return Outcome::kStillUnlocked;
#else
    // The record names the process that holds its lock; a description without a process (being
    // written, or damaged) gives nothing to ask.
    if (served->pid <= 0) {
        detail_ = "The process that serves the vault cannot be told (its record in " +
                  profileFolder_.string() + " is unreadable); lock it where it was unlocked.";
        return Outcome::kStillUnlocked;
    }
    // Positive from here on: kill() takes 0 or a negative number as a process group and would
    // signal more than one process.
    const auto pid = static_cast<pid_t>(served->pid);
    if (::kill(pid, force ? SIGUSR2 : SIGUSR1) != 0) {
        detail_ = "The process " + std::to_string(served->pid) +
                  " that serves the vault could not be asked to lock (" +
                  std::string(std::strerror(errno)) + ").";
        return Outcome::kStillUnlocked;
    }
    const auto until = std::chrono::steady_clock::now() + timeout;
    // A timeout of zero skips the loop, so the request is sent but reported as still unlocked. The
    // steady clock keeps the wait right when the system time is changed.
    while (std::chrono::steady_clock::now() < until) {
        if (!ServingRecord::current(profileFolder_)) return Outcome::kLocked;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    detail_ = "The vault is still unlocked after " + std::to_string(timeout.count()) +
              " s: the process " + std::to_string(served->pid) +
              " could not save every change (its output says which); \"quillvex-cli lock "
              "--force\" locks anyway.";
    return Outcome::kStillUnlocked;
#endif
}

}  // namespace quillvex::cli
