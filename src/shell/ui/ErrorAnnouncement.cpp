#include "shell/ui/ErrorAnnouncement.h"

#include "controller/VaultController.h"

namespace quillvex {

ErrorAnnouncement announcementFor(const VaultState& state) {
    using Kind = ErrorAnnouncement::Kind;
    if (state.kind != VaultState::Kind::VaultError) return {};
    // Exactly the driver's error text; a message that merely mentions it is an ordinary error.
    if (state.message == VaultController::kWinFspMissing) return {Kind::DriverDialog, {}};
    return {Kind::Notice, state.message};
}

}  // namespace quillvex
