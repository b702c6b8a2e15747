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

/// Keeps an unlocked vault served until SIGINT or SIGTERM arrives, the vault locks by itself
/// (auto-lock, shield alarm) or `stopRequested` says so; then locks it and waits for the
/// unmount to finish.
class UnlockedSession {
public:
    UnlockedSession(VaultController& controller, VaultService& service, std::ostream& out);

    /// Prints the WebDAV address (and the mount point, when given), then runs until the end.
    void run(const std::optional<std::filesystem::path>& mountPoint);

private:
    VaultController& controller_;
    VaultService& service_;
    std::ostream& out_;
};

}  // namespace quillvex::cli
