/*
 * Holds wording, starting values and choice lists as compile-time constants, grouped by dialog.
 * VaultDialogActions takes from here the drive letters, the notices that follow a folder switch
 * and the prefixes put before error texts. Several entries depend on one another, such as a
 * default and the list it is chosen from, and nothing checks this when one of them is changed.
 */
#pragma once

#include <array>

namespace quillvex::vaultdialogtexts {

// Texts of the "ADD VAULT" dialogs, shared by their view models, views and tests.

/// The drive letters every dialog offers, in this order.
inline constexpr std::array<const char*, 10> kDriveLetters = {
    "D:", "E:", "F:", "G:", "H:", "V:", "W:", "X:", "Y:", "Z:"};
inline constexpr const char* kDriveLetterLabel = "Virtual Drive Letter";
inline constexpr const char* kCancelButton = "Cancel";

// Create New Vault.
inline constexpr const char* kCreateTitle = "Create New Vault";
inline constexpr const char* kVaultNameLabel = "Vault Name";
inline constexpr const char* kVaultPathLabel = "Vault Folder Path";
inline constexpr const char* kDefaultVaultName = "Primary";
// Starts with a dot, which makes a folder of this name hidden by convention on Unix-like systems;
// Windows does not hide it for that.
inline constexpr const char* kVaultFolderPrefix = ".quillvex_vault_";
inline constexpr const char* kCreateButton = "Create & Setup";
// Shown by useLocalFolder() after a successful switch for Create, once the reset event has been
// sent.
inline constexpr const char* kProfileConfigured =
    "Vault profile configured. Setup your security keys.";
/// A new vault never goes where a vault already is: the reset that follows would wipe it.
inline constexpr const char* kFolderHoldsVault =
    "This folder already holds a vault. Choose another name or folder, or open it with "
    "\"Open Existing Vault\".";

// Open Existing Vault.
inline constexpr const char* kOpenTitle = "Open Existing Vault";
inline constexpr const char* kSelectedFolderLabel = "Selected folder:";
inline constexpr const char* kOpenButton = "Open Vault";
// The counterpart for Open, shown after the status check has been sent.
inline constexpr const char* kProfileLoaded = "Vault profile loaded. Unlock to mount.";

/// A switch of the vault folder that failed after its dialog had closed.
inline constexpr const char* kSwitchFailedPrefix = "Failed to switch the vault folder: ";

// Add FTP Drive.
inline constexpr const char* kFtpTitle = "Add FTP Drive";
// The same words as kOpenTitle, and kFolderHoldsVault quotes them as well. These are separate
// literals, so rewording one leaves the others behind.
inline constexpr const char* kOpenModeButton = "Open Existing Vault";
inline constexpr const char* kCreateModeButton = "Create New Vault";
inline constexpr const char* kConnectionCaption = "FTP CONNECTION SETTINGS";
inline constexpr const char* kHostLabel = "FTP Server Host";
inline constexpr const char* kPortLabel = "Port";
inline constexpr const char* kUsernameLabel = "Username";
inline constexpr const char* kPasswordLabel = "Password";
inline constexpr const char* kRemotePathLabel = "Remote Vault Directory Path";
inline constexpr const char* kDriveLabel = "Drive";
inline constexpr const char* kVaultKeyCaption = "SECURE VAULT KEY";
inline constexpr const char* kVaultPasswordLabel = "Vault Password";
inline constexpr const char* kLevelLabel = "4FA Biometric Protection Level";
// Ordered by level from index 0, so level n is entry n - 1: level 3 is index 2, "3FA (+Face
// Scan)". Each name gives only the factor added at that level. With fewer than four texts the
// remaining entries would be null pointers.
inline constexpr std::array<const char*, 4> kLevelNames = {
    "1FA (Password Only)", "2FA (+Fingerprint)", "3FA (+Face Scan)", "4FA (+Voice Print)"};
inline constexpr const char* kTestButton = "Test Connection";
inline constexpr const char* kTestingButton = "Testing...";
inline constexpr const char* kConnectingButton = "Connecting...";
inline constexpr const char* kOpenMountButton = "Open & Mount";
// The loopback address, which reaches only a server on this same computer.
inline constexpr const char* kDefaultHost = "127.0.0.1";
// The standard FTP control port, kept as text like the other defaults here.
inline constexpr const char* kDefaultPort = "21";
// The customary login for FTP servers that admit guests.
inline constexpr const char* kDefaultUser = "anonymous";
inline constexpr const char* kDefaultFtpPassword = "anonymous";
inline constexpr const char* kDefaultRemotePath = "/";
// Has to be one of kDriveLetters, where it is the last entry.
inline constexpr const char* kDefaultFtpDrive = "Z:";
inline constexpr const char* kConnectionOk = "Connection successful!";
// testFtpConnection() passes on only yes or no, so this text cannot give a cause.
inline constexpr const char* kConnectionFailed = "Failed to connect to FTP server.";
inline constexpr const char* kEnterVaultPassword = "Please enter vault password.";
// Names both likely causes because joinFtpVault() reports a wrong password and a failed connection
// alike as false.
inline constexpr const char* kOpenFailed = "Failed to open vault. Check FTP settings or password.";
// createFtpVault() appends the error text directly, hence the colon and the space at the end.
inline constexpr const char* kCreateFailedPrefix = "Failed to create vault: ";

// Recovery Phrases.
inline constexpr const char* kPhrasesTitle = "Recovery Phrases";
// The threshold is written into the sentence as fixed text, so it has to be kept in step with how
// the phrases are split: any two of the three restore the vault.
inline constexpr const char* kPhrasesIntro =
    "Please write down these backup recovery phrases (2-of-3 required to restore):";
inline constexpr const char* kOkButton = "OK";

}  // namespace quillvex::vaultdialogtexts
