/*
 * Ties the lifetime of the serving record to the state of the vault. Each state change leads to
 * `follow`, which claims a record when the vault is unlocked and releases it when the vault is no
 * longer so. The controller and the service are held by reference and must outlive this object.
 */
#include "desktop/ServingRecordKeeper.h"

#include <cstdio>

#include "controller/VaultController.h"
#include "profile/ServingRecord.h"
#include "vault/VaultService.h"

namespace quillvex {

ServingRecordKeeper::ServingRecordKeeper(VaultController& controller, VaultService& service,
                                         std::filesystem::path profileFolder, MountPoint mountPoint,
                                         QObject* parent)
    : QObject(parent),
      controller_(controller),
      service_(service),
      profileFolder_(std::move(profileFolder)),
      mountPoint_(std::move(mountPoint)) {
    connect(&controller_, &VaultController::stateChanged, this, &ServingRecordKeeper::follow);
}

ServingRecordKeeper::~ServingRecordKeeper() = default;

void ServingRecordKeeper::follow() {
    const VaultState& state = controller_.state();
    if (!state.isUnlocked()) {
        // `Working` is passed over, so a record already held survives it; other states without an
        // unlocked vault release it.
        if (state.kind != VaultState::Kind::Working) record_.reset();
        return;
    }
    // Further changes while unlocked keep the first claim with its port and folder. After a failed
    // claim `record_` is still empty, so the next change tries again.
    if (record_) return;
    const auto folder = mountPoint_();
    try {
        record_ = ServingRecord::claim(
            profileFolder_, "quillvex", service_.serverPort(),
            folder ? std::optional<std::string>(folder->string()) : std::nullopt);
    } catch (const std::exception& e) {
        // Only the command line's view of this app misses it; the vault is served all the same.
        std::printf("Serving record unavailable: %s\n", e.what());
    }
}

}  // namespace quillvex
