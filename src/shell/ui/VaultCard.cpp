/*
 * Turns the stored vault profile and the current vault state into the texts of the sidebar card.
 * VaultProfileView::read takes a snapshot of the preferences, and vaultCardFor works from that
 * copy alone, so later preference changes need a new read.
 */
#include "shell/ui/VaultCard.h"

#include "profile/PreferencesStore.h"
#include "shell/ui/ShellTexts.h"

namespace quillvex {

VaultProfileView VaultProfileView::read(const PreferencesStore& preferences) {
    return {preferences.vaultStorageType(), preferences.vaultPath().string(),
            preferences.driveLetter(), preferences.ftpHost()};
}

VaultCard vaultCardFor(VaultState::Kind kind, const VaultProfileView& profile) {
    using Kind = VaultState::Kind;
    // A default card has visible == false and empty texts.
    if (kind == Kind::NoVault || kind == Kind::Initializing) return {};
    VaultCard card;
    card.visible = true;
    // Any other state that reaches this point shows a visible card marked as locked.
    card.unlocked = kind == Kind::Unlocked;
    card.title = shelltexts::kVaultCardTitle;
    card.location = profile.storageType == "ftp" ? shelltexts::kFtpPrefix + profile.ftpHost
                                                 : shelltexts::kPathPrefix + profile.vaultPath;
    card.drive = shelltexts::kDrivePrefix + profile.driveLetter;
    return card;
}

}  // namespace quillvex
