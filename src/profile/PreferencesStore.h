#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "platform/SecretProtector.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferencesFile.h"

namespace quillvex {

/// Reading a key through the getter of another type, or writing a key a value of another type.
class PreferenceTypeError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

/// The one persistent typed key-value store of settings and of the vault profile.
///
/// The file is shared with the user's other processes (a second window, the command-line
/// tool). Reads come from memory, which is read again from the file whenever the file has
/// changed since, so a value written elsewhere is seen at the next read. Every setter changes
/// memory at once, then merges its one key into the file (`PreferencesFile::update`: under a
/// file lock, re-read, edit, atomic replace) before it returns, so a crash leaves either the
/// old or the new file and no process undoes another's writes. A stored value of the wrong
/// type for its key reads as absent (logged once). Secrets (`ftp_password`) are kept
/// protected by the platform's `SecretProtector`, in memory and on disk, and are unprotected
/// only when read.
class PreferencesStore {
  public:
    using Value = PreferencesFile::Value;
    /// Replaces a file's content atomically; injectable so tests can interrupt a write.
    using FileWriter = PreferencesFile::Writer;

    /// Loads `file` (an absent file is an empty store). A file that cannot be read or parsed
    /// throws an error naming it, and is left as it is. Diagnostic lines go to standard output.
    PreferencesStore(std::filesystem::path file, std::shared_ptr<SecretProtector> protector,
                     FileWriter writer = {});

    /// The per-user folder: $QUILLVEX_CONFIG_DIR, else $XDG_CONFIG_HOME/Quillvex, else
    /// ~/.config/Quillvex (Windows: the roaming application data folder).
    static std::filesystem::path defaultDirectory();
    /// Opens the store of `directory` with the platform's secret protection.
    static std::shared_ptr<PreferencesStore> open(const std::filesystem::path& directory);
    /// The one store of the process, loaded on first success; a failed load is not remembered.
    static std::shared_ptr<PreferencesStore> instance();

    const std::filesystem::path& file() const { return file_.path(); }

    std::optional<std::string> getText(std::string_view key) const;
    std::optional<bool> getBool(std::string_view key) const;
    std::optional<std::int64_t> getInt(std::string_view key) const;
    std::optional<double> getReal(std::string_view key) const;
    bool contains(std::string_view key) const;

    void setText(std::string_view key, std::string_view value);
    void setBool(std::string_view key, bool value);
    void setInt(std::string_view key, std::int64_t value);
    void setReal(std::string_view key, double value);
    void remove(std::string_view key);

    // Typed readers of the profile and settings keys, with their defaults applied.
    std::string vaultStorageType() const;
    std::filesystem::path vaultPath() const;
    std::string driveLetter() const;
    std::string ftpHost() const;
    std::int64_t ftpPort() const;
    std::string ftpUsername() const;
    std::string ftpPassword() const;
    std::string ftpRemotePath() const;
    bool vaultCreated() const;
    std::int64_t authLevel() const;
    bool isDeviceTrusted() const;
    std::string deviceFingerprint() const;
    bool minimizeToTray() const;
    std::int64_t autoLockMinutes() const;
    double monitorSensitivity() const;
    bool lockOnScreenLock() const;
    bool lockOnSleep() const;
    bool lockOnSessionEnd() const;

    /// The vault folder used when none is configured ("D:\Data" on Windows, a folder in the
    /// user's home elsewhere).
    static std::filesystem::path defaultVaultPath();

    /// Keys whose values are secrets and are kept protected.
    static bool isProtectedKey(std::string_view key);

  private:
    using Entry = PreferencesFile::Entry;

    template <typename T>
    std::optional<T> get(std::string_view key, const char* typeName) const;
    void set(std::string_view key, Value value);
    /// Reads the file again when another process changed it; keeps the values read before
    /// (and says so) when it cannot.
    void refreshLocked() const;
    /// Merges one change into the file; clear secrets of an older version are protected on
    /// the way.
    void updateFileLocked(const std::function<void(nlohmann::json& values)>& change);

    std::shared_ptr<SecretProtector> protector_;
    mutable std::mutex mutex_;
    mutable PreferencesFile file_;
    mutable PreferencesFile::Entries values_;
};

}  // namespace quillvex
