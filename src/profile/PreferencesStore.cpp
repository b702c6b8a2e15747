/*
 * Serves typed preferences from memory and keeps them in step with a file that other processes may
 * change. A read locks the mutex, reloads the file if its stamp has moved, and looks the key up in
 * the cached entries. A write updates the cache first and then merges the one change into the
 * file, after which the cache is replaced by what the file now holds. Methods ending in Locked
 * expect the caller to hold the mutex, which is not recursive. Secrets stay in protected form in
 * the cache and are converted on the way in and out.
 */
#include "profile/PreferencesStore.h"

#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

namespace quillvex {
namespace {

constexpr const char* kFileName = "preferences.json";

const char* typeName(const PreferencesStore::Value& value) {
    return preferenceTypeName(PreferencesFile::typeOf(value));
}

// Flushes after each line, so a diagnostic is visible even if the process ends abruptly.
void logLine(const std::string& line) {
    std::cout << line << std::endl;
}

}  // namespace

PreferencesStore::PreferencesStore(std::filesystem::path file,
                                   std::shared_ptr<SecretProtector> protector, FileWriter writer)
    : protector_(std::move(protector)), file_(std::move(file), std::move(writer), logLine) {
    // A load error leaves the constructor as an exception, so no store exists without a successful
    // first read.
    values_ = file_.read();
}

std::filesystem::path PreferencesStore::defaultDirectory() {
    // An empty variable counts as unset here and below. The override names the folder itself: with
    // QUILLVEX_CONFIG_DIR=/tmp/q the file is /tmp/q/preferences.json, with no "Quillvex" folder
    // added.
    if (const char* dir = std::getenv("QUILLVEX_CONFIG_DIR"); dir && *dir) return dir;
#ifdef _WIN32
    if (const char* appData = std::getenv("APPDATA"); appData && *appData) {
        return std::filesystem::path(appData) / "Quillvex";
    }
#else
    // Takes precedence over HOME. With XDG_CONFIG_HOME=/a the folder is /a/Quillvex; with just
    // HOME=/b it is /b/.config/Quillvex.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "Quillvex";
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".config" / "Quillvex";
    }
#endif
    throw std::runtime_error("Cannot find the per-user configuration folder (HOME is not set)");
}

std::shared_ptr<PreferencesStore> PreferencesStore::open(const std::filesystem::path& directory) {
    return std::make_shared<PreferencesStore>(directory / kFileName,
                                              makeSecretProtector(directory));
}

std::shared_ptr<PreferencesStore> PreferencesStore::instance() {
    static std::mutex mutex;
    static std::shared_ptr<PreferencesStore> store;
    std::lock_guard lock(mutex);
    // If open() throws, the pointer stays null and the next call tries again. The mutex keeps two
    // threads from loading two stores.
    if (!store) store = open(defaultDirectory());
    return store;
}

// Needs mutex_ held. It is const because getters call it, which is why the file object and the
// cached values are mutable.
void PreferencesStore::refreshLocked() const {
    if (!file_.changedSinceRead()) return;
    try {
        // The cache is assigned only after the read has succeeded, so a failure cannot leave it
        // half filled. The file then still counts as changed and is tried again at the next
        // access.
        values_ = file_.read();
    } catch (const std::exception& e) {
        // Another process left a file this one cannot read (a hand edit): the values read
        // before stay in force, and the next write refuses to replace what it cannot merge.
        logLine(std::string("Preferences: keeping the values read before: ") + e.what());
    }
}

void PreferencesStore::updateFileLocked(const std::function<void(nlohmann::json& values)>& change) {
    // Takes over the entries of the whole file, so changes other processes made to other keys
    // arrive along with this write.
    values_ = file_.update([&](nlohmann::json& values) {
        for (auto& [key, stored] : values.items()) {
            // Matches only secrets still stored as clear text. An entry of type "protected" is
            // skipped, since protecting it again would wrap it twice.
            if (isProtectedKey(key) && stored.is_object() && stored.value("type", "") == "text" &&
                stored["value"].is_string()) {
                stored = PreferencesFile::encode(
                    {protector_->protect(stored["value"].get<std::string>()), true});
            }
        }
        // Runs after the conversion, so the caller's own edit has the last word when it sets or
        // erases a protected key.
        change(values);
    });
}

// Shared lookup of the typed getters. An absent key gives nothing, while a value of another type
// throws, so a caller's mistake is not mistaken for a missing setting.
template <typename T>
std::optional<T> PreferencesStore::get(std::string_view key, const char* wanted) const {
    std::lock_guard lock(mutex_);
    refreshLocked();
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Matches the exact alternative without conversion: an integer 1 is not returned as 1.0 by
    // getReal().
    const T* value = std::get_if<T>(&it->second.value);
    if (!value) {
        throw PreferenceTypeError("The preference \"" + std::string(key) + "\" holds a " +
                                  typeName(it->second.value) + " value, not a " + wanted +
                                  " value");
    }
    return *value;
}

std::optional<std::string> PreferencesStore::getText(std::string_view key) const {
    if (!isProtectedKey(key)) return get<std::string>(key, "text");
    std::string stored;
    {
        std::lock_guard lock(mutex_);
        refreshLocked();
        const auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        // A clear-text secret is returned as it is; the next write to the file converts it.
        if (!it->second.isProtected) return std::get<std::string>(it->second.value);
        // Copied out so that the mutex is already released when the protector runs below, and
        // other readers need not wait for it.
        stored = std::get<std::string>(it->second.value);
    }
    // The text is copied out of the temporary result before that result is destroyed at the end of
    // the statement.
    return std::string(protector_->unprotect(stored).view());
}
std::optional<bool> PreferencesStore::getBool(std::string_view key) const {
    return get<bool>(key, "boolean");
}
std::optional<std::int64_t> PreferencesStore::getInt(std::string_view key) const {
    return get<std::int64_t>(key, "integer");
}
std::optional<double> PreferencesStore::getReal(std::string_view key) const {
    return get<double>(key, "real");
}

// True also for a key whose stored text is empty. An entry dropped for its wrong type counts as
// absent, as it does for the getters.
bool PreferencesStore::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    refreshLocked();
    return values_.find(key) != values_.end();
}

void PreferencesStore::set(std::string_view key, Value value) {
    // Checked before anything changes, so a refused value reaches neither memory nor the file.
    // Keys outside the type table accept any type.
    if (const auto type = preferenceTypeOf(key); type && *type != PreferencesFile::typeOf(value)) {
        throw PreferenceTypeError("The preference \"" + std::string(key) + "\" holds " +
                                  preferenceTypeName(*type) + " values, not " + typeName(value));
    }
    Entry entry{std::move(value), false};
    if (isProtectedKey(key)) {
        // Protected before the lock is taken and before the cache changes: if this throws, the old
        // value stays in place. The std::get cannot fail, because the check above has ensured text
        // for a known protected key.
        entry.value = protector_->protect(std::get<std::string>(entry.value));
        entry.isProtected = true;
    }
    std::lock_guard lock(mutex_);
    // Memory first: a failed write keeps the new value for this process's reads.
    values_.insert_or_assign(std::string(key), entry);
    // The lock is held while writing so that this process's writes land in their order.
    updateFileLocked(
        [&](nlohmann::json& values) { values[std::string(key)] = PreferencesFile::encode(entry); });
}

// The characters are copied into a string the store owns, so the caller's view need not outlive
// the call.
void PreferencesStore::setText(std::string_view key, std::string_view value) {
    set(key, std::string(value));
}
void PreferencesStore::setBool(std::string_view key, bool value) {
    set(key, value);
}
void PreferencesStore::setInt(std::string_view key, std::int64_t value) {
    set(key, value);
}
void PreferencesStore::setReal(std::string_view key, double value) {
    set(key, value);
}

void PreferencesStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    // Refreshed first, so a key that another process has just added is found and removed too.
    refreshLocked();
    const auto it = values_.find(key);
    // Removing an absent key does not touch the file.
    if (it == values_.end()) return;
    // Memory first, as in set(): if the write fails, this process no longer sees the key although
    // the file still holds it.
    values_.erase(it);
    updateFileLocked([&](nlohmann::json& values) { values.erase(std::string(key)); });
}

bool PreferencesStore::isProtectedKey(std::string_view key) {
    return isProtectedPreference(key);
}

std::filesystem::path PreferencesStore::defaultVaultPath() {
#ifdef _WIN32
    return "D:\\Data";
#else
    // Without a usable HOME the path starts at the root and becomes /Quillvex/Data. Unlike
    // defaultDirectory(), this does not throw.
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / "Quillvex" / "Data";
#endif
}

// The default is applied to the returned value and not written back, so contains() stays false for
// a key that was never set. The other readers below work the same way.
std::string PreferencesStore::vaultStorageType() const {
    return getText(prefkeys::kVaultStorageType)
        .value_or(std::string(prefdefaults::kVaultStorageType));
}
std::filesystem::path PreferencesStore::vaultPath() const {
    const auto path = getText(prefkeys::kVaultPath);
    // An empty stored path is treated like an absent one, which value_or() alone would not do.
    return path && !path->empty() ? std::filesystem::path(*path) : defaultVaultPath();
}
std::string PreferencesStore::driveLetter() const {
    return getText(prefkeys::kDriveLetter).value_or(std::string(prefdefaults::kDriveLetter));
}
// An empty string stands for both "never set" and "set to nothing"; a caller that must tell them
// apart needs getText().
std::string PreferencesStore::ftpHost() const {
    return getText(prefkeys::kFtpHost).value_or("");
}
std::int64_t PreferencesStore::ftpPort() const {
    return getInt(prefkeys::kFtpPort).value_or(prefdefaults::kFtpPort);
}
std::string PreferencesStore::ftpUsername() const {
    return getText(prefkeys::kFtpUsername).value_or("");
}
// Each call unprotects the stored form anew, so no clear copy is kept in the store, and an error
// from the protector reaches the caller.
std::string PreferencesStore::ftpPassword() const {
    return getText(prefkeys::kFtpPassword).value_or("");
}
std::string PreferencesStore::ftpRemotePath() const {
    return getText(prefkeys::kFtpRemotePath).value_or("");
}
bool PreferencesStore::vaultCreated() const {
    return getBool(prefkeys::kVaultCreated).value_or(false);
}
// Falls back to 4, the level that uses all the factor shares.
std::int64_t PreferencesStore::authLevel() const {
    return getInt(prefkeys::kAuthLevel).value_or(prefdefaults::kAuthLevel);
}
// Absent means false, so a device counts as trusted only after true has been stored.
bool PreferencesStore::isDeviceTrusted() const {
    return getBool(prefkeys::kIsDeviceTrusted).value_or(false);
}
std::string PreferencesStore::deviceFingerprint() const {
    return getText(prefkeys::kDeviceFingerprint)
        .value_or(std::string(prefdefaults::kDeviceFingerprint));
}
bool PreferencesStore::minimizeToTray() const {
    return getBool(prefkeys::kMinimizeToTray).value_or(prefdefaults::kMinimizeToTray);
}
std::int64_t PreferencesStore::autoLockMinutes() const {
    return getInt(prefkeys::kAutoLockMinutes).value_or(prefdefaults::kAutoLockMinutes);
}
// Falls back to 0.65. An entry stored with type "integer" is dropped when the file is parsed, so
// it gives the default as well.
double PreferencesStore::monitorSensitivity() const {
    return getReal(prefkeys::kMonitorSensitivity).value_or(prefdefaults::kMonitorSensitivity);
}
bool PreferencesStore::lockOnScreenLock() const {
    return getBool(prefkeys::kLockOnScreenLock).value_or(prefdefaults::kLockOnScreenLock);
}
bool PreferencesStore::lockOnSleep() const {
    return getBool(prefkeys::kLockOnSleep).value_or(prefdefaults::kLockOnSleep);
}
// Like the two readers above, true unless false was stored, so a damaged entry leaves this setting
// on.
bool PreferencesStore::lockOnSessionEnd() const {
    return getBool(prefkeys::kLockOnSessionEnd).value_or(prefdefaults::kLockOnSessionEnd);
}

}  // namespace quillvex
