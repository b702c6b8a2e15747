/*
 * Keeps the wording of the settings screen in one place, as compile-time constants that view
 * models turn into QString through UTF-8. Some entries are whole labels, while others are prefixes
 * or suffixes that are joined with a value at run time, so their spaces and punctuation are part
 * of the contract. Two password messages are taken from the password policy instead of being
 * written again here.
 */
#pragma once

#include "vault/PasswordPolicy.h"

namespace quillvex::settingstexts {

// The settings screen's own words, shared by the view models, the view and the tests.

inline constexpr const char* kHeading = "SETTINGS";
// Being inline, each constant is one object for the whole program, however many source files
// include this header.
inline constexpr const char* kCancel = "CANCEL";
inline constexpr const char* kSave = "SAVE SETTINGS";
// Shown once the stored values are written, just before the screen asks to be closed.
inline constexpr const char* kSaved = "Settings saved successfully.";
// The reason for the failure is appended directly, so the trailing space must stay.
inline constexpr const char* kSaveFailedPrefix = "Settings could not be saved: ";

// Section list, in the order of SettingsSection.
inline constexpr const char* kSectionGeneral = "General Settings";
// SettingsScreenModel::sections() sets the order shown to the user, not the order of these lines.
// A new section needs an entry there as well, and that also widens the range selectSection()
// accepts.
inline constexpr const char* kSectionSystem = "System Integration";
inline constexpr const char* kSectionRansomware = "Ransomware Shield";
inline constexpr const char* kSectionDiagnostics = "Hardware Scan";
inline constexpr const char* kSectionRecovery = "Recovery Mechanisms";
inline constexpr const char* kSectionAbout = "About & Updates";

inline constexpr const char* kGeneralHeading = "DIRECTORY & DRIVE CONFIGURATION";
inline constexpr const char* kVaultFolderLabel = "Vault Folder Path";
inline constexpr const char* kDriveLetterLabel = "Virtual Drive Letter";
inline constexpr const char* kAutoLockLabel = "Auto-Lock Timeout";

inline constexpr const char* kSystemHeading = "STARTUP & SYSTEM INTEGRATION";
inline constexpr const char* kRunAtStartupTitle = "Run at Windows Startup";
// The title and the subtitle of a switch are separate entries, because texts() hands them out
// under separate keys.
inline constexpr const char* kRunAtStartupSubtitle =
    "Launch Quillvex silently when your system boots";
inline constexpr const char* kMinimizeToTrayTitle = "Minimize to System Tray on Close";
inline constexpr const char* kMinimizeToTraySubtitle =
    "Keep the app running in the background when window is closed";
inline constexpr const char* kLockOnScreenLockTitle = "Lock When the Screen Locks";
inline constexpr const char* kLockOnScreenLockSubtitle =
    "Lock the vault as soon as your session's screen is locked";
inline constexpr const char* kLockOnSleepTitle = "Lock Before Sleep or Hibernate";
inline constexpr const char* kLockOnSleepSubtitle =
    "Save open files and lock the vault before the computer sleeps";
inline constexpr const char* kLockOnSessionEndTitle = "Lock on Log-Out, User Switch and Shutdown";
inline constexpr const char* kLockOnSessionEndSubtitle =
    "Save open files and lock the vault when your session ends";

inline constexpr const char* kRansomwareHeading = "RANSOMWARE HEURISTICS MONITOR";
// Adjacent literals are joined without anything between them, so each piece that continues must
// end in its own space. Without it, "If a " and "sudden" would run together.
inline constexpr const char* kRansomwareExplanation =
    "Higher sensitivity monitors folder changes and entropy variation more aggressively. If a "
    "sudden file mass modification or encryption operation is detected, a lock alarm will "
    "trigger automatically.";

inline constexpr const char* kDiagnosticsHeading = "HARDWARE VERIFICATION DIAGNOSTICS";
inline constexpr const char* kRescan = "RE-RUN SCAN";
inline constexpr const char* kScanning = "SCANNING...";
inline constexpr const char* kFingerprintRow = "Fingerprint Reader";
inline constexpr const char* kCameraRow = "Webcam / Camera";
inline constexpr const char* kMicrophoneRow = "Microphone (Mic)";
inline constexpr const char* kChecking = "Checking...";
inline constexpr const char* kDetected = "Detected";
inline constexpr const char* kNotDetected = "Not Detected";

inline constexpr const char* kRecoveryHeading = "VAULT RECOVERY MECHANISMS";
inline constexpr const char* kRecoveryCardTitle = "Questions & Email OTP Recovery";
// The badge and the button label are chosen by the same flag: ACTIVE goes with DEACTIVATE
// RECOVERY, and INACTIVE with CONFIGURE RECOVERY.
inline constexpr const char* kRecoveryActive = "ACTIVE";
inline constexpr const char* kRecoveryInactive = "INACTIVE";
// RecoveryCardModel::text() adds the linked address and a full stop, so the prefix ends in a space
// and the sentence has no end of its own here.
inline constexpr const char* kRecoveryActiveTextPrefix =
    "Master Password recovery is active. Linked to email: ";
inline constexpr const char* kRecoveryInactiveText =
    "Configure 3 security questions and an email verification code to recover your Master "
    "Password if forgotten.";
// Returned as the card's warning when codes cannot be sent. In the other case the card returns an
// empty string, not a different text.
inline constexpr const char* kRecoveryCannotSend =
    "Recovery codes cannot be e-mailed: QUILLVEX_RECOVERY_EMAIL_API_KEY is not set for this "
    "application, so recovery by security questions will fail until it is.";
// Names what a press will do, not the present state, so this label belongs to a card whose
// recovery is active.
inline constexpr const char* kDeactivateRecovery = "DEACTIVATE RECOVERY";
inline constexpr const char* kConfigureRecovery = "CONFIGURE RECOVERY";

inline constexpr const char* kVersion = "V0.65";
inline constexpr const char* kAboutTitle = "Quillvex Security Suite";
inline constexpr const char* kOpenSourceBadge = "OPEN SOURCE";
inline constexpr const char* kVersionPrefix = "Version ";
inline constexpr const char* kAboutDescription =
    "An enterprise-grade, zero-trust offline cryptographic vault protecting your files with "
    "4-Factor Biometric interlocking (Password, Face, Fingerprint, Voice), SLIP-39 secret "
    "splitting, and Unsupervised ML ransomware behavior shielding.";
inline constexpr const char* kCheckForUpdates = "CHECK FOR UPDATES";
inline constexpr const char* kCheckingForUpdates = "CHECKING...";
inline constexpr const char* kQuitApp = "QUIT APP";
inline constexpr const char* kUpdateDialogTitle = "Software Update";
// Ends in an open bracket that kUpdateDialogTextSuffix closes together with the full stop; change
// the two as a pair.
inline constexpr const char* kUpdateDialogTextPrefix =
    "You are running the latest version of Quillvex (";
inline constexpr const char* kUpdateDialogTextSuffix = ").";
inline constexpr const char* kOk = "OK";

inline constexpr const char* kPasswordHeading = "VAULT PASSWORD";
// Makes a promise to the user about what a password change leaves alone. If the change ever
// touches the master key, the other factors or the backup phrases, this text must change too.
inline constexpr const char* kPasswordText =
    "Changing the password seals the password's share again. The master key, the other "
    "factors and the backup phrases stay as they are.";
inline constexpr const char* kPasswordButton = "CHANGE PASSWORD";
inline constexpr const char* kPasswordDialogTitle = "Change Password";
inline constexpr const char* kPasswordCurrent = "Current password";
inline constexpr const char* kPasswordNew = "New password";
inline constexpr const char* kPasswordConfirm = "Confirm new password";
inline constexpr const char* kPasswordChange = "Change";
inline constexpr const char* kPasswordCancel = "Cancel";
// The first check of a submit, so it appears before a complaint about the new password or its
// confirmation.
inline constexpr const char* kPasswordCurrentMissing = "Please enter the current password.";
// Shown in the dialog's error line while the change runs. The escape stands for an ellipsis and is
// stored in the compiler's execution character set, which must be UTF-8 because the text is read
// with QString::fromUtf8.
inline constexpr const char* kPasswordChanging = "Changing the password\u2026";
// An alias for the policy's constant, so the wording is edited there and every user of that
// constant stays in step.
inline constexpr const char* kPasswordWrongCurrent = passwordpolicy::kCurrentDoesNotOpen;
// Used when the change ended in an error, with the description of that error appended after the
// space. A wrong current password has its own message and does not get this prefix.
inline constexpr const char* kPasswordFailedPrefix = "The password was not changed: ";
// Goes to the notice center, not into the dialog, which is already closed by then.
inline constexpr const char* kPasswordChanged = passwordpolicy::kChanged;

}  // namespace quillvex::settingstexts
