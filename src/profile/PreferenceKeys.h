/*
 * Defines the vocabulary of the preferences: the key names, the type that belongs to each key, and
 * the defaults used when a key is absent. The file layer looks up types here to drop stored values
 * of the wrong type, and the store looks them up to refuse such values before writing. A new key
 * needs a name and a row in the type table; without the row it counts as unknown and its type is
 * not checked. Everything is constant, so the lookups also work at compile time.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace quillvex {

/// Names of the persistent preferences.
namespace prefkeys {
// These strings are the keys in the file itself. Changing one makes the values already stored
// under the old name read as unknown, and the setting falls back to its default.
inline constexpr std::string_view kVaultStorageType = "vault_storage_type";
// An empty text counts as not configured: PreferencesStore::vaultPath() then uses its default
// folder.
inline constexpr std::string_view kVaultPath = "vault_path";
inline constexpr std::string_view kDriveLetter = "drive_letter";
inline constexpr std::string_view kFtpHost = "ftp_host";
// Must be stored as an integer. A port stored as the text "2121" is left out on reading, so the
// default applies.
inline constexpr std::string_view kFtpPort = "ftp_port";
inline constexpr std::string_view kFtpUsername = "ftp_username";
// The one key that isProtectedPreference() accepts, so its value passes through the secret
// protector.
inline constexpr std::string_view kFtpPassword = "ftp_password";
inline constexpr std::string_view kFtpRemotePath = "ftp_remote_path";
// Has no entry in prefdefaults; its reader in the store takes an absent value as false, as does
// the one for kIsDeviceTrusted.
inline constexpr std::string_view kVaultCreated = "vault_created";
inline constexpr std::string_view kAuthLevel = "auth_level";
inline constexpr std::string_view kPasswordSalt = "password_salt";
// First of the four share keys. A vault of level 2 uses this one and the fingerprint share,
// following the order of FACTOR_SHARE_KEYS.
inline constexpr std::string_view kEncryptedPasswordShare = "encrypted_password_share";
inline constexpr std::string_view kMockFingerprintShare = "mock_fingerprint_share";
inline constexpr std::string_view kMockFaceShare = "mock_face_share";
inline constexpr std::string_view kMockVoiceShare = "mock_voice_share";
inline constexpr std::string_view kIsDeviceTrusted = "is_device_trusted";
inline constexpr std::string_view kDeviceFingerprint = "device_fingerprint";
inline constexpr std::string_view kRegisteredFaceEmbedding = "registered_face_embedding";
inline constexpr std::string_view kRegisteredVoiceEmbedding = "registered_voice_embedding";
inline constexpr std::string_view kMinimizeToTray = "minimize_to_tray";
inline constexpr std::string_view kAutoLockMinutes = "auto_lock_minutes";
// The table's single real-valued key. Writing it with setInt() throws, even for a whole number
// such as 1.
inline constexpr std::string_view kMonitorSensitivity = "monitor_sensitivity";
// The store has no typed reader for this key, so it is read through getText() and has no default.
inline constexpr std::string_view kVaultIndexSeen = "vault_index_seen";
inline constexpr std::string_view kLockOnScreenLock = "lock_on_screen_lock";
inline constexpr std::string_view kLockOnSleep = "lock_on_sleep";
inline constexpr std::string_view kLockOnSessionEnd = "lock_on_session_end";
}  // namespace prefkeys

/// The one type each key holds.
enum class PreferenceType { kText, kBoolean, kInteger, kReal };

// The size must match the number of rows. Too many rows do not compile, but too few leave filler
// rows with an empty name and type kText, so an empty key would then look known.
inline constexpr std::array<std::pair<std::string_view, PreferenceType>, 26> kPreferenceTypes = {{
    {prefkeys::kVaultStorageType, PreferenceType::kText},
    {prefkeys::kVaultPath, PreferenceType::kText},
    {prefkeys::kDriveLetter, PreferenceType::kText},
    {prefkeys::kFtpHost, PreferenceType::kText},
    {prefkeys::kFtpPort, PreferenceType::kInteger},
    {prefkeys::kFtpUsername, PreferenceType::kText},
    {prefkeys::kFtpPassword, PreferenceType::kText},
    {prefkeys::kFtpRemotePath, PreferenceType::kText},
    {prefkeys::kVaultCreated, PreferenceType::kBoolean},
    {prefkeys::kAuthLevel, PreferenceType::kInteger},
    {prefkeys::kPasswordSalt, PreferenceType::kText},
    {prefkeys::kEncryptedPasswordShare, PreferenceType::kText},
    {prefkeys::kMockFingerprintShare, PreferenceType::kText},
    {prefkeys::kMockFaceShare, PreferenceType::kText},
    {prefkeys::kMockVoiceShare, PreferenceType::kText},
    {prefkeys::kIsDeviceTrusted, PreferenceType::kBoolean},
    {prefkeys::kDeviceFingerprint, PreferenceType::kText},
    {prefkeys::kRegisteredFaceEmbedding, PreferenceType::kText},
    {prefkeys::kRegisteredVoiceEmbedding, PreferenceType::kText},
    {prefkeys::kMinimizeToTray, PreferenceType::kBoolean},
    {prefkeys::kAutoLockMinutes, PreferenceType::kInteger},
    {prefkeys::kMonitorSensitivity, PreferenceType::kReal},
    {prefkeys::kVaultIndexSeen, PreferenceType::kText},
    {prefkeys::kLockOnScreenLock, PreferenceType::kBoolean},
    {prefkeys::kLockOnSleep, PreferenceType::kBoolean},
    {prefkeys::kLockOnSessionEnd, PreferenceType::kBoolean},
}};

/// The name of a type as the preferences file stores it.
constexpr const char* preferenceTypeName(PreferenceType type) {
    // In the order of the PreferenceType enumerators, which serve as the index: kReal is 3 and
    // gives "real". These words are also what decode() compares against, so changing one makes
    // existing entries unreadable.
    constexpr const char* kNames[] = {"text", "boolean", "integer", "real"};
    return kNames[static_cast<int>(type)];
}

/// The type of a key of this application; nothing for a key it does not know (kept as found).
constexpr std::optional<PreferenceType> preferenceTypeOf(std::string_view key) {
    // A linear scan over the short table; the first row with an equal name decides.
    for (const auto& [name, type] : kPreferenceTypes) {
        if (name == key) return type;
    }
    return std::nullopt;
}

/// Keys whose values are secrets, kept protected by the platform.
constexpr bool isProtectedPreference(std::string_view key) {
    // A key listed here must have type kText, because the store takes its value as a string before
    // protecting it.
    return key == prefkeys::kFtpPassword;
}

/// Keys of the four factor shares, indexed by factor number (0 password, 1 fingerprint,
/// 2 face, 3 voice). A vault of level N uses the first N entries.
inline constexpr std::array<std::string_view, 4> FACTOR_SHARE_KEYS = {
    prefkeys::kEncryptedPasswordShare, prefkeys::kMockFingerprintShare, prefkeys::kMockFaceShare,
    prefkeys::kMockVoiceShare};

/// Defaults applied by the readers; the store itself never holds them.
namespace prefdefaults {
inline constexpr std::string_view kVaultStorageType = "local";
inline constexpr std::string_view kDriveLetter = "Z:";
// The standard port of FTP control connections.
inline constexpr std::int64_t kFtpPort = 21;
// Equals the size of FACTOR_SHARE_KEYS, so by default all four shares are in use.
inline constexpr std::int64_t kAuthLevel = 4;
inline constexpr bool kMinimizeToTray = true;
inline constexpr std::int64_t kAutoLockMinutes = 0;
inline constexpr double kMonitorSensitivity = 0.65;
inline constexpr bool kLockOnScreenLock = true;
inline constexpr bool kLockOnSleep = true;
inline constexpr bool kLockOnSessionEnd = true;
inline constexpr std::string_view kDeviceFingerprint = "Unknown";
}  // namespace prefdefaults

}  // namespace quillvex
