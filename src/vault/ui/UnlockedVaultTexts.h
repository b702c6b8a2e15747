/*
 * Compile-time wording without logic: complete labels, plus sentence pieces that
 * UnlockedVaultModel joins around the drive's name and the place where the files are stored. Only
 * the capacity note differs by platform.
 */
#pragma once

namespace quillvex::unlockedvaulttexts {

// Texts of the unlocked vault view, shared by its view model, its view and the tests.

inline constexpr const char* kTitle = "Primary Vault Unlocked";
inline constexpr const char* kSubtitle = "Zero-Trust Local Encryption Active";
inline constexpr const char* kLock = "LOCK";
inline constexpr const char* kLockAnyway = "LOCK ANYWAY";
inline constexpr const char* kExplore = "EXPLORE";
inline constexpr const char* kCopyAddress = "Copy WebDAV address";
// The trailing space separates the drive's name, which is appended directly.
inline constexpr const char* kMountedOnPrefix = "Mounted on ";
inline constexpr const char* kFilesInPrefix = "Files in ";
// On Windows the leading backslash completes the drive's root, so "Z:" reads "Z:\". Elsewhere
// storageLine() cuts off exactly one character, so this piece and kLocalMiddle must both keep the
// backslash first and the space second.
inline constexpr const char* kFtpMiddle = "\\ are encrypted on remote FTP server ";
inline constexpr const char* kLocalMiddle = "\\ are encrypted on ";
inline constexpr const char* kSyncedSuffix = " and synced in real-time.";
#ifdef _WIN32
// Both branches define the same name, so the code that uses the note needs no platform check of
// its own.
inline constexpr const char* kCapacityNote =
    "Note: Windows WebDAV natively displays the C: drive capacity. Your files are securely "
    "stored on your original vault path.";
#else
inline constexpr const char* kCapacityNote =
    "Note: the mount point shows the free space that rclone reports, not your vault's. Your "
    "files are securely stored on your original vault path.";
#endif
inline constexpr const char* kDeviceCaption = "TRUSTED DEVICE & HARDWARE STATUS";
inline constexpr const char* kDeviceStatusLabel = "Device Status";
inline constexpr const char* kTrusted = "Trusted";
inline constexpr const char* kUntrusted = "Untrusted";
inline constexpr const char* kTpmLabel = "TPM Binding";
inline constexpr const char* kTpmValue = "Simulated TPM";
inline constexpr const char* kPhrasesCaption = "SLIP-39 BACKUP PHRASES (RECORD NOW)";
inline constexpr const char* kCopyAll = "Copy All";

}  // namespace quillvex::unlockedvaulttexts
