#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>

namespace quillvex {
class VaultController;
class VaultService;
}  // namespace quillvex

namespace quillvex::cli {

/// Keeps an unlocked vault served until it locks: by itself (auto-lock, shield alarm, a drive
/// that went away) or on SIGINT or SIGTERM. A signal's lock first saves every file the drive
/// still holds, printing the progress; when they cannot be saved the vault stays served, and
/// the next signal locks anyway, naming the files whose changes were left out. "quillvex-cli
/// lock" asks the same with SIGUSR1 (SIGUSR2 to lock anyway).
class UnlockedSession {
public:
    static constexpr const char* kLockAnywayHint =
        "Press Ctrl+C again to lock anyway: what can be saved is saved first.";

    UnlockedSession(VaultController& controller, VaultService& service, std::ostream& out);

    /// Records this process as the server of the profile in `profileFolder` (for "status" and
    /// "lock" in other shells), prints the WebDAV address (and the mount point, when given),
    /// then runs until the end.
    void run(const std::optional<std::filesystem::path>& mountPoint,
             const std::filesystem::path& profileFolder);

  private:
    VaultController& controller_;
    VaultService& service_;
    std::ostream& out_;
};

}  // namespace quillvex::cli
