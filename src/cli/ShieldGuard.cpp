/*
 * Connects a directory watcher, a monitor and a shield controller, and starts watching as soon as
 * it is constructed. An alarm adds an immediate lock event to the vault's controller. The
 * callbacks hold the vault, the preferences and the stream by reference, so these must outlive the
 * guard.
 */
#include "cli/ShieldGuard.h"

#include "controller/VaultController.h"
#include "platform/DirectoryWatcher.h"
#include "profile/PreferencesStore.h"
#include "shield/QtTaskRunner.h"
#include "shield/RansomwareMonitor.h"
#include "shield/ShieldController.h"

namespace quillvex::cli {

ShieldGuard::ShieldGuard(const std::filesystem::path& folder, VaultController& vault, PreferencesStore& preferences,
                         std::ostream& out)
    : runner_(std::make_unique<QtTaskRunner>()),
      monitor_(std::make_unique<RansomwareMonitor>(*runner_, makeDirectoryWatcher())) {
    shield_ = std::make_unique<ShieldController>(
        *runner_, *monitor_,
        [&vault] {
            vault.add(vaultevent::LockVault{.immediate = true,
                                            .reason = VaultController::kAlarmLockMessage});
        },
        [&preferences] { return preferences.monitorSensitivity(); });
    // Starts empty, so a state without a message prints nothing until some other line has been
    // shown.
    auto lastLine = std::make_shared<std::string>();
    QObject::connect(shield_.get(), &ShieldController::stateChanged, [&out, lastLine](const ShieldState& state) {
        if (state.statusMessage == *lastLine) return;
        *lastLine = state.statusMessage;
        out << "Shield: " << state.statusMessage << '\n' << std::flush;
    });
    shield_->startMonitoring(QString::fromStdString(std::filesystem::absolute(folder).string()));
}

ShieldGuard::~ShieldGuard() {
    // Stops before the members go; shield_, declared last, is then destroyed ahead of the monitor
    // and runner it refers to.
    if (shield_) shield_->stopMonitoring();
}

}  // namespace quillvex::cli
