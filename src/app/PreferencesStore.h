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

#include "app/PreferenceKeys.h"
#include "platform/SecretProtector.h"

namespace quillvex {

/// Reading a key through the getter of another type.
class PreferenceTypeError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

/// The one persistent typed key-value store of settings and of the vault profile.
///
/// The file is read once; the in-memory map is the truth for reads. Every setter changes
/// memory at once and then replaces the file atomically before it returns, in the order
/// the writes were issued, so a crash leaves either the old or the new file. Secrets
/// (`ftp_password`) are kept protected by the platform's `SecretProtector`, in memory and on
/// disk, and are unprotected only when read.
class PreferencesStore {
public:
    using Value = std::variant<std::string, bool, std::int64_t, double>;
    /// Replaces a file's content atomically; injectable so tests can interrupt a write.
    using FileWriter = std::function<void(const std::filesystem::path&, std::string_view)>;

    /// Loads `file` (an absent file is an empty store). A file that cannot be read or parsed
    /// throws an error naming it, and is left as it is.
    PreferencesStore(std::filesystem::path file, std::shared_ptr<SecretProtector> protector,
                     FileWriter writer = {});

    /// The per-user folder: $QUILLVEX_CONFIG_DIR, else $XDG_CONFIG_HOME/Quillvex, else
    /// ~/.config/Quillvex (Windows: the roaming application data folder).
    static std::filesystem::path defaultDirectory();
    /// Opens the store of `directory` with the platform's secret protection.
    static std::shared_ptr<PreferencesStore> open(const std::filesystem::path& directory);
    /// The one store of the process, loaded on first success; a failed load is not remembered.
    static std::shared_ptr<PreferencesStore> instance();

    const std::filesystem::path& file() const { return file_; }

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

    /// The vault folder used when none is configured ("D:\Data" on Windows, a folder in the
    /// user's home elsewhere).
    static std::filesystem::path defaultVaultPath();

    /// Keys whose values are secrets and are kept protected.
    static bool isProtectedKey(std::string_view key);

private:
    struct Entry {
        Value value;
        // For protected keys: the text is the protected form. False only for a clear-text
        // value found in an older file, protected on the next write.
        bool isProtected = false;
    };

    template <typename T>
    std::optional<T> get(std::string_view key, const char* typeName) const;
    void set(std::string_view key, Value value);
    void load();
    void persistLocked();

    std::filesystem::path file_;
    std::shared_ptr<SecretProtector> protector_;
    FileWriter writer_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> values_;
};

}  // namespace quillvex
