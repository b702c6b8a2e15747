/*
 * Chooses the content area's header from the active view first and, on the dashboard alone, from
 * the vault state.
 */
#include "shell/ui/ContentHeader.h"

#include "shell/ui/ShellTexts.h"

namespace quillvex {

ContentHeader contentHeaderFor(ActiveView view, VaultState::Kind kind) {
    using Kind = VaultState::Kind;
    namespace t = shelltexts;
    switch (view) {
        case ActiveView::settings:
            return {"settings", t::kSettingsTitle, t::kSettingsSubtitle, "", HeaderTone::Neutral};
        case ActiveView::recovery:
            return {"vpn_key", t::kRecoveryTitle, t::kRecoverySubtitle, "", HeaderTone::Neutral};
        case ActiveView::dashboard:
            break;
    }
    switch (kind) {
        case Kind::Unlocked:
            return {"storage", t::kVaultTitle, t::kUnlockedSubtitle, "lock_open",
                    HeaderTone::Success};
        // A vault that is busy or in error keeps the locked look. The caller passes Unlocked
        // instead when an error leaves the vault open, as MainScreenModel::redraw does.
        case Kind::Locked:
        case Kind::Working:
        case Kind::VaultError:
            return {"storage", t::kVaultTitle, t::kLockedSubtitle, "lock", HeaderTone::Danger};
        case Kind::NoVault:
        case Kind::Initializing:
            break;
    }
    // Reached on the dashboard with no vault or before initialization has finished.
    return {"verified_user", t::kWelcomeTitle, t::kWelcomeSubtitle, "", HeaderTone::Neutral};
}

}  // namespace quillvex
