/*
 * Keeps typed key-value settings in memory and mirrors them to one JSON file. Construction reads
 * the file once; after that, reads are answered from the map, while a set, or a remove that finds
 * its key, changes the map and rewrites the whole file under the same mutex. One key is special:
 * its text is passed through the protector before it is stored and turned back when it is read.
 * The named accessors at the end sit on the typed getters and supply a default when nothing is
 * stored.
 */
#include "app/PreferencesStore.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"

namespace quillvex {
namespace {

constexpr const char* kFileName = "preferences.json";
constexpr int kFormat = 1;

// These names are also the type tags persistLocked writes and load compares against, so changing
// one makes existing files unreadable. The case numbers follow the order of the alternatives in
// Value.
const char* typeName(const PreferencesStore::Value& value) {
    switch (value.index()) {
        case 0: return "text";
        case 1: return "boolean";
        case 2: return "integer";
        default: return "real";
    }
}

std::runtime_error loadError(const std::filesystem::path& file, const std::string& why) {
    return std::runtime_error("Cannot load the preferences file " + file.string() + ": " + why);
}

}  // namespace

// Throws if an existing file cannot be loaded, so no store comes into being that could later
// overwrite that file with an incomplete map.
PreferencesStore::PreferencesStore(std::filesystem::path file, std::shared_ptr<SecretProtector> protector,
                                   FileWriter writer)
    : file_(std::move(file)), protector_(std::move(protector)), writer_(std::move(writer)) {
    if (!writer_) {
        writer_ = [](const std::filesystem::path& path, std::string_view content) {
            writeFileAtomically(path, content, AtomicFileMode::kOwnerOnly);
        };
    }
    load();
}

// A variable that is set but empty counts as unset. QUILLVEX_CONFIG_DIR is used exactly as given,
// while the other candidates get a subfolder: with only HOME=/home/u the result is
// /home/u/.config/Quillvex.
std::filesystem::path PreferencesStore::defaultDirectory() {
    if (const char* dir = std::getenv("QUILLVEX_CONFIG_DIR"); dir && *dir) return dir;
#ifdef _WIN32
    if (const char* appData = std::getenv("APPDATA"); appData && *appData) {
        return std::filesystem::path(appData) / "Quillvex";
    }
#else
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "Quillvex";
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".config" / "Quillvex";
    }
#endif
    throw std::runtime_error("Cannot find the per-user configuration folder (HOME is not set)");
}

// Each call loads a separate map. Two stores on one folder do not see each other's changes, and
// each write puts down the writer's whole map, so code sharing a profile should share the pointer.
std::shared_ptr<PreferencesStore> PreferencesStore::open(const std::filesystem::path& directory) {
    return std::make_shared<PreferencesStore>(directory / kFileName, makeSecretProtector(directory));
}

// If open throws, the pointer stays null and the next call tries again. The mutex keeps two first
// callers from each opening a store.
std::shared_ptr<PreferencesStore> PreferencesStore::instance() {
    static std::mutex mutex;
    static std::shared_ptr<PreferencesStore> store;
    std::lock_guard lock(mutex);
    if (!store) store = open(defaultDirectory());
    return store;
}

void PreferencesStore::load() {
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // Only a definite "does not exist" counts as a first run. If the check itself fails, for
        // instance on a folder that may not be searched, the error below is raised instead of
        // starting empty.
        if (!std::filesystem::exists(file_, ec) && !ec) return;  // first run: empty store
        throw loadError(file_, "the file cannot be read");
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) throw loadError(file_, "the file cannot be read");

    nlohmann::json root;
    try {
        // An empty file ends up here too: parsing an empty string throws, so it is refused and not
        // taken for an empty store.
        root = nlohmann::json::parse(buffer.str());
    } catch (const nlohmann::json::exception&) {
        throw loadError(file_, "the file is not valid JSON");
    }
    if (!root.is_object() || !root.contains("values") || !root["values"].is_object()) {
        throw loadError(file_, "the file has no \"values\" object");
    }
    for (const auto& [key, entry] : root["values"].items()) {
        if (!entry.is_object() || !entry.contains("type") || !entry.contains("value") || !entry["type"].is_string()) {
            throw loadError(file_, "the entry \"" + key + "\" is malformed");
        }
        const std::string type = entry["type"];
        const auto& value = entry["value"];
        Entry parsed;
        if ((type == "text" || type == "protected") && value.is_string()) {
            parsed.value = value.get<std::string>();
            parsed.isProtected = type == "protected";
        } else if (type == "boolean" && value.is_boolean()) {
            parsed.value = value.get<bool>();
        } else if (type == "integer" && value.is_number_integer()) {
            // A tag and its JSON value must agree: "integer" with 1.5 is refused, whereas "real"
            // accepts a whole number such as 2 and holds it as a double.
            parsed.value = value.get<std::int64_t>();
        } else if (type == "real" && value.is_number()) {
            parsed.value = value.get<double>();
        } else {
            throw loadError(file_, "the entry \"" + key + "\" has an unknown type or a value of another type");
        }
        // The reverse is accepted: a protected key stored as plain "text" loads with its flag off,
        // and persistLocked converts it at the next write.
        if (parsed.isProtected && !isProtectedKey(key)) {
            throw loadError(file_, "the entry \"" + key + "\" is protected but should not be");
        }
        values_.emplace(key, std::move(parsed));
    }
}

// The caller must hold mutex_. Every entry is written each time, so changing any key also converts
// a clear value still held under a protected key.
void PreferencesStore::persistLocked() {
    nlohmann::json values = nlohmann::json::object();
    for (auto& [key, entry] : values_) {
        if (isProtectedKey(key) && !entry.isProtected) {
            // A clear value read from an older file: protected now, in memory and on disk.
            entry.value = protector_->protect(std::get<std::string>(entry.value));
            entry.isProtected = true;
        }
        nlohmann::json stored = nlohmann::json::object();
        // A protected entry holds a string like ordinary text, so only this tag tells load to set
        // the flag again.
        stored["type"] = entry.isProtected ? "protected" : typeName(entry.value);
        std::visit([&](const auto& v) { stored["value"] = v; }, entry.value);
        values[key] = std::move(stored);
    }
    nlohmann::json root = {{"format", kFormat}, {"values", std::move(values)}};
    // The folder is made on the first write, readable by the user only like the file.
    const auto folder = file_.parent_path();
    // The parent path is empty when file_ is a bare file name, and then there is nothing to
    // create. A folder that already exists keeps its permissions.
    if (!folder.empty() && !std::filesystem::exists(folder)) {
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }
    writer_(file_, root.dump());
}

// A missing key gives nullopt, but a value of another type throws and is never converted: getReal
// on an entry holding the integer 5 fails. The result is a copy, so it stays valid after the lock
// is released.
template <typename T>
std::optional<T> PreferencesStore::get(std::string_view key, const char* wanted) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    const T* value = std::get_if<T>(&it->second.value);
    if (!value) {
        throw PreferenceTypeError("The preference \"" + std::string(key) + "\" holds a " +
                                  typeName(it->second.value) + " value, not a " + wanted + " value");
    }
    return *value;
}

std::optional<std::string> PreferencesStore::getText(std::string_view key) const {
    auto text = get<std::string>(key, "text");
    if (text && isProtectedKey(key)) {
        std::lock_guard lock(mutex_);
        // The flag decides, not the key alone: a clear value loaded from an older file must be
        // returned as it is, since it never went through protect.
        if (values_.find(key)->second.isProtected) return std::string(protector_->unprotect(*text).view());
    }
    return text;
}
std::optional<bool> PreferencesStore::getBool(std::string_view key) const { return get<bool>(key, "boolean"); }
std::optional<std::int64_t> PreferencesStore::getInt(std::string_view key) const {
    return get<std::int64_t>(key, "integer");
}
std::optional<double> PreferencesStore::getReal(std::string_view key) const { return get<double>(key, "real"); }

bool PreferencesStore::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return values_.find(key) != values_.end();
}

// The entry is completed before the map is touched, so a wrong type or a failing protect leaves
// the previous value in place.
void PreferencesStore::set(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    Entry entry{std::move(value), false};
    if (isProtectedKey(key)) {
        if (!std::holds_alternative<std::string>(entry.value)) {
            throw PreferenceTypeError("The preference \"" + std::string(key) + "\" holds text");
        }
        entry.value = protector_->protect(std::get<std::string>(entry.value));
        entry.isProtected = true;
    }
    values_.insert_or_assign(std::string(key), std::move(entry));
    // The lock is held while writing so that files are written in the order of the writes.
    persistLocked();
}

void PreferencesStore::setText(std::string_view key, std::string_view value) { set(key, std::string(value)); }
void PreferencesStore::setBool(std::string_view key, bool value) { set(key, value); }
void PreferencesStore::setInt(std::string_view key, std::int64_t value) { set(key, value); }
void PreferencesStore::setReal(std::string_view key, double value) { set(key, value); }

void PreferencesStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    // Removing an absent key writes nothing, so it does not create the file either.
    if (it == values_.end()) return;
    values_.erase(it);
    persistLocked();
}

// Loading, saving, reading and setting all follow this test. A key added here has its stored clear
// text converted at the next write; a key taken out makes load reject files that hold it as
// "protected".
bool PreferencesStore::isProtectedKey(std::string_view key) { return key == prefkeys::kFtpPassword; }

std::filesystem::path PreferencesStore::defaultVaultPath() {
#ifdef _WIN32
    return "D:\\Data";
#else
    // Without HOME this falls back to /Quillvex/Data, whereas defaultDirectory throws.
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / "Quillvex" / "Data";
#endif
}

// Here and in the accessors below, defaults are applied on reading and not stored, so contains
// stays false for them. A stored value of the wrong type still throws and does not fall back.
std::string PreferencesStore::vaultStorageType() const {
    return getText(prefkeys::kVaultStorageType).value_or(std::string(prefdefaults::kVaultStorageType));
}
std::filesystem::path PreferencesStore::vaultPath() const {
    const auto path = getText(prefkeys::kVaultPath);
    // An empty stored path counts as unset, unlike in driveLetter, which returns a stored empty
    // text unchanged.
    return path && !path->empty() ? std::filesystem::path(*path) : defaultVaultPath();
}
std::string PreferencesStore::driveLetter() const {
    return getText(prefkeys::kDriveLetter).value_or(std::string(prefdefaults::kDriveLetter));
}
std::string PreferencesStore::ftpHost() const { return getText(prefkeys::kFtpHost).value_or(""); }
std::int64_t PreferencesStore::ftpPort() const { return getInt(prefkeys::kFtpPort).value_or(prefdefaults::kFtpPort); }
std::string PreferencesStore::ftpUsername() const { return getText(prefkeys::kFtpUsername).value_or(""); }
// Returned in clear, since getText undoes the protection. An empty result can mean none is stored
// or an empty one is; contains tells them apart.
std::string PreferencesStore::ftpPassword() const { return getText(prefkeys::kFtpPassword).value_or(""); }
std::string PreferencesStore::ftpRemotePath() const { return getText(prefkeys::kFtpRemotePath).value_or(""); }
bool PreferencesStore::vaultCreated() const { return getBool(prefkeys::kVaultCreated).value_or(false); }
std::int64_t PreferencesStore::authLevel() const {
    return getInt(prefkeys::kAuthLevel).value_or(prefdefaults::kAuthLevel);
}
bool PreferencesStore::isDeviceTrusted() const { return getBool(prefkeys::kIsDeviceTrusted).value_or(false); }
std::string PreferencesStore::deviceFingerprint() const {
    return getText(prefkeys::kDeviceFingerprint).value_or(std::string(prefdefaults::kDeviceFingerprint));
}
bool PreferencesStore::minimizeToTray() const {
    return getBool(prefkeys::kMinimizeToTray).value_or(prefdefaults::kMinimizeToTray);
}
std::int64_t PreferencesStore::autoLockMinutes() const {
    return getInt(prefkeys::kAutoLockMinutes).value_or(prefdefaults::kAutoLockMinutes);
}
double PreferencesStore::monitorSensitivity() const {
    return getReal(prefkeys::kMonitorSensitivity).value_or(prefdefaults::kMonitorSensitivity);
}

}  // namespace quillvex
