#include "shell/ui/ErrorAnnouncement.h"

#include "controller/VaultController.h"

namespace quillvex {

ErrorAnnouncement announcementFor(const VaultState& state) {
    using Kind = ErrorAnnouncement::Kind;
    // An unlock with something to tell (files moved out of the drive's way) says it too.
    if (state.kind == VaultState::Kind::Unlocked && !state.message.empty())
        return {Kind::Notice, state.message};
    if (state.kind != VaultState::Kind::VaultError) return {};
    // Exactly the driver's error text; a message that merely mentions it is an ordinary error.
    if (state.message == VaultController::kWinFspMissing) return {Kind::DriverDialog, {}};
    return {Kind::Notice, state.message};
}

}  // namespace quillvex
