/*
 * Holds the user-visible wording as compile-time constants, so that code and tests compare against
 * one definition. Most entries are whole texts, but the prefixes are joined with a run-time value,
 * and the tray keys are identifiers that travel out with the menu and come back in events. Being
 * inline, each constant is a single object across all the sources that include it. They are plain
 * char pointers, so at least one side of a join or comparison has to be a std::string or
 * std::string_view.
 */
#pragma once

namespace quillvex::shelltexts {

// Texts of the main window, its tray icon and its notices, shared by the view models, their
// views and the tests.

// Application and title bar.
inline constexpr const char* kApplicationTitle = "Quillvex Zero-Trust Vault";
// The single-instance guard's lines.
inline constexpr const char* kAlreadyRunning =
    "Quillvex is already running: its window was brought forward.";
// Adjacent literals are joined with nothing between them, so the space before a closing quote is
// what separates the words; the longer texts below rely on this too.
inline constexpr const char* kRunningInstanceSilent =
    "Quillvex is already running, but the running instance does not answer. Close it, or end it, "
    "and start again.";
inline constexpr const char* kAnotherLaunch =
    "Another launch asked for this window: bringing it forward.";
// Differs from kApplicationTitle by the " - ", so the two are not interchangeable where a title is
// matched exactly.
inline constexpr const char* kTitleBarTitle = "Quillvex - Zero-Trust Vault";

// Sidebar.
inline constexpr const char* kClientCaption = "Quillvex Client";
inline constexpr const char* kNavDashboard = "Dashboard";
inline constexpr const char* kNavRecovery = "Security Recovery";
// Same wording as kSettingsTitle but a separate constant: changing the sidebar entry leaves the
// content header as it was.
inline constexpr const char* kNavSettings = "App Settings";
inline constexpr const char* kCurrentVaultCaption = "CURRENT VAULT";
inline constexpr const char* kNoVaults = "No vaults initialized.";
// Goes on the sidebar card through vaultCardFor; kVaultTitle repeats the text for the content
// header, so a rename has to touch both.
inline constexpr const char* kVaultCardTitle = "Primary Vault";
// This and the next two prefixes end in a space because vaultCardFor appends the value directly:
// "FTP: " and "nas" give "FTP: nas".
inline constexpr const char* kFtpPrefix = "FTP: ";
inline constexpr const char* kPathPrefix = "Path: ";
inline constexpr const char* kDrivePrefix = "Drive: ";
inline constexpr const char* kAddVault = "ADD VAULT";
inline constexpr const char* kAddVaultTooltip = "Add or Open Vault";
// This text and the next two also serve as titles in the placeholder table, so an edit here
// changes those placeholders as well.
inline constexpr const char* kCreateNewVault = "Create New Vault";
inline constexpr const char* kOpenExistingVault = "Open Existing Vault";
inline constexpr const char* kAddFtpDrive = "Add FTP Drive";

// Content header.
inline constexpr const char* kSettingsTitle = "App Settings";
inline constexpr const char* kSettingsSubtitle = "App Configuration & Hardware Diagnostics";
inline constexpr const char* kRecoveryTitle = "Master Key Recovery";
inline constexpr const char* kRecoverySubtitle =
    "Reconstruct Master Key from SLIP-39 Mnemonic Shares";
inline constexpr const char* kVaultTitle = "Primary Vault";
inline constexpr const char* kUnlockedSubtitle = "Unlocked & Mounted";
inline constexpr const char* kLockedSubtitle = "Locked";
inline constexpr const char* kWelcomeTitle = "Welcome to Quillvex";
inline constexpr const char* kWelcomeSubtitle = "Secure Zero-Trust System";

// Content.
inline constexpr const char* kInitializing = "Initializing Secure Environment...";
inline constexpr const char* kProgressCaption = "CRYPTOGRAPHIC SECURE CHANNEL";
inline constexpr const char* kUnknownState = "Unknown State";
inline constexpr const char* kUnknownPath = "Unknown Path";

// Notices.
inline constexpr const char* kDismiss = "Dismiss";
inline constexpr const char* kTrayLocked = "All vaults locked from system tray.";
inline constexpr const char* kStartupRegistered = "Quillvex registered to launch at startup.";
inline constexpr const char* kStartupDisabled = "Startup launch disabled.";

// Tray.
inline constexpr const char* kTrayOpenKey = "open";
inline constexpr const char* kTrayOpenLabel = "Open Dashboard";
inline constexpr const char* kTrayLockKey = "lock";
inline constexpr const char* kTrayLockLabel = "Lock All Vaults";
inline constexpr const char* kTrayQuitKey = "quit";
inline constexpr const char* kTrayQuitLabel = "Quit";
// The exception's text follows directly, hence the trailing space.
inline constexpr const char* kTrayFailurePrefix = "Failed to initialize system tray: ";

// The file-system driver dialog.
inline constexpr const char* kWinFspTitle = "WinFsp Driver Missing";
inline constexpr const char* kWinFspRequires =
    "Quillvex requires the WinFsp (Windows File System Proxy) driver to mount secure vaults as "
    "native local drives under \"Devices and Drives\".";
inline constexpr const char* kWinFspWithout =
    "Without WinFsp, you will not be able to unlock or mount your files.";
inline constexpr const char* kWinFspDownload = "DOWNLOAD WINFSP";
inline constexpr const char* kFuseTitle = "FUSE Driver Missing";
inline constexpr const char* kFuseRequires =
    "Quillvex requires FUSE (Filesystem in Userspace) to mount secure vaults as local drives in "
    "your home folder. Install it with your package manager, for example: sudo apt install fuse3";
inline constexpr const char* kFuseWithout =
    "Without FUSE, you will not be able to unlock or mount your files.";
inline constexpr const char* kFuseDownload = "GET FUSE";
inline constexpr const char* kCloseLabel = "CLOSE";

/// Said by `quillvex` where no window can be shown (a server, an SSH session), instead of Qt's
/// abort; the command line does everything the window does.
inline constexpr const char* kNoGraphicalSession =
    "Quillvex's desktop application needs a graphical session, and this one has no display\n"
    "(neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
    "\n"
    "Use the command line instead:\n"
    "  quillvex-cli status                 shows the vault of this profile and its state\n"
    "  quillvex-cli create --vault DIR     makes a new vault in the folder DIR\n"
    "  quillvex-cli unlock                 unlocks the vault and shows it as a drive\n"
    "  quillvex-cli --help                 lists every command";
/// The exit status of `quillvex` without a graphical session (EX_UNAVAILABLE of sysexits.h).
inline constexpr int kNoGraphicalSessionStatus = 69;

}  // namespace quillvex::shelltexts
