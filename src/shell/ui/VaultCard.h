#pragma once

#include <string>

#include "controller/VaultState.h"

namespace quillvex {

class PreferencesStore;

/// The vault profile as the sidebar card shows it, defaults applied.
struct VaultProfileView {
    std::string storageType;
    std::string vaultPath;
    std::string driveLetter;
    std::string ftpHost;

    static VaultProfileView read(const PreferencesStore& preferences);
};

/// The "CURRENT VAULT" card of the sidebar: hidden (the "No vaults initialized." text instead)
/// until a vault is known, else a lock icon, the title and two lines.
struct VaultCard {
    bool visible = false;
    bool unlocked = false;
    std::string title;
    /// "FTP: " + host for an FTP vault, else "Path: " + vault folder.
    std::string location;
    std::string drive;

    bool operator==(const VaultCard&) const = default;
};

VaultCard vaultCardFor(VaultState::Kind kind, const VaultProfileView& profile);

}  // namespace quillvex
