#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace quillvex::cli {

/// Asks the process that serves a profile's unlocked vault to lock it, as a Ctrl+C in its own
/// terminal would, and waits until it has. On Linux the request is SIGUSR1 (SIGUSR2 to lock
/// anyway), sent only to the process that holds the profile's serving record.
class LockRequest {
  public:
    enum class Outcome { kNotServed, kLocked, kStillUnlocked };

    explicit LockRequest(std::filesystem::path profileFolder);

    /// `force` locks even when what the drive holds cannot be saved.
    Outcome send(bool force, std::chrono::seconds timeout);
    /// What went wrong when the outcome says the vault stayed unlocked.
    const std::string& detail() const { return detail_; }

  private:
    std::filesystem::path profileFolder_;
    std::string detail_;
};

}  // namespace quillvex::cli
