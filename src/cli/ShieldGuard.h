#pragma once

#include <filesystem>
#include <memory>
#include <ostream>

namespace quillvex {
class PreferencesStore;
class VaultController;
class QtTaskRunner;
class RansomwareMonitor;
class ShieldController;
}  // namespace quillvex

namespace quillvex::cli {

/// The ransomware shield over one folder while the vault is unlocked: it calibrates, then
/// watches; an alarm locks the vault through the controller, as in the desktop application.
/// Status lines are printed as they change.
class ShieldGuard {
public:
    ShieldGuard(const std::filesystem::path& folder, VaultController& vault, PreferencesStore& preferences,
                std::ostream& out);
    ~ShieldGuard();

private:
    std::unique_ptr<QtTaskRunner> runner_;
    std::unique_ptr<RansomwareMonitor> monitor_;
    std::unique_ptr<ShieldController> shield_;
};

}  // namespace quillvex::cli
