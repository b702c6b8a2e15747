/*
 * Finds the texts shown in place of a screen in a compile-time table keyed by screen name.
 * placeholderFor scans the rows in order, copies the matching row into owned strings, and falls
 * back to a generic answer when no row matches.
 */
#include "shell/ui/ScreenPlaceholder.h"

#include <array>

#include "shell/ui/ShellTexts.h"

namespace quillvex {
namespace {

struct Entry {
    std::string_view screen;
    std::string_view title;
    std::string_view icon;
    // Must read as the singular subject of a sentence, because placeholderFor appends the rest:
    // "Vault setup" becomes "Vault setup is not available in this build of Quillvex."
    std::string_view what;
};

constexpr std::array<Entry, 9> kEntries = {{
    {"SetupScreen", "Initialize Vault", "shield", "Vault setup"},
    {"UnlockScreen", "Vault Locked", "lock", "Unlocking"},
    {"UnlockedVaultView", "Primary Vault Unlocked", "lock_open", "The unlocked vault view"},
    {"RecoveryView", "Master Key Recovery", "vpn_key", "Master key recovery"},
    {"SettingsScreen", "App Settings", "settings", "The settings screen"},
    {"AlarmOverlay", "RANSOMWARE ATTACK ALARM ACTIVE", "warning", "The alarm screen"},
    {"CreateVaultDialog", shelltexts::kCreateNewVault, "create_new_folder", "Creating a vault"},
    {"OpenVaultDialog", shelltexts::kOpenExistingVault, "folder_open", "Opening a vault"},
    {"FtpVaultDialog", shelltexts::kAddFtpDrive, "cloud", "Adding an FTP drive"},
}};

}  // namespace

ScreenPlaceholder placeholderFor(std::string_view screenName) {
    for (const auto& entry : kEntries) {
        // The match is exact and case-sensitive, so "setupscreen" gets the generic placeholder.
        if (entry.screen == screenName) {
            return {std::string(entry.title), std::string(entry.icon),
                    std::string(entry.what) + " is not available in this build of Quillvex.",
                    entry.screen == "AlarmOverlay"};
        }
    }
    return {std::string(screenName), "widgets",
            "This part is not available in this build of Quillvex.", false};
}

}  // namespace quillvex
