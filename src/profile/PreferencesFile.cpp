/*
 * Reads and rewrites the shared JSON preferences file, turning stored entries into typed values.
 * Both read() and update() go through readRoot(), which rejects a file that is unusable as a
 * whole, and parse(), which drops single bad entries and keeps the rest. An update works on the
 * JSON itself and not on the parsed entries, so entries that were dropped or are unknown survive
 * the rewrite. A stamp of the file's metadata, taken at each successful read or write, lets
 * callers notice changes by others without opening the file.
 */
#include "profile/PreferencesFile.h"

#include <stdexcept>

#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/FileLock.h"
#include "profile/PreferenceKeys.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace quillvex {
namespace {

constexpr int kFormat = 1;
// Far more than the preferences ever hold; a larger file was not written by this program.
constexpr std::uint64_t kMaxBytes = 16 << 20;

std::runtime_error loadError(const std::filesystem::path& file, const std::string& why) {
    return std::runtime_error("Cannot load the preferences file " + file.string() + ": " + why);
}

/// The value of a stored entry, or nothing when its value does not have its stated type.
std::optional<PreferencesFile::Entry> decode(const nlohmann::json& stored) {
    // The order matters: the type is examined only once the entry is known to be an object holding
    // both members.
    if (!stored.is_object() || !stored.contains("type") || !stored.contains("value") ||
        !stored["type"].is_string()) {
        return std::nullopt;
    }
    const std::string type = stored["type"];
    const auto& value = stored["value"];
    // A protected entry is also a string, so the flag is what tells its protected form from clear
    // text.
    if ((type == "text" || type == "protected") && value.is_string()) {
        return PreferencesFile::Entry{value.get<std::string>(), type == "protected"};
    }
    if (type == "boolean" && value.is_boolean()) return PreferencesFile::Entry{value.get<bool>()};
    // JSON integers may be unsigned 64-bit. 9223372036854775808 is one above INT64_MAX and would
    // turn negative in the conversion, so it is refused.
    if (type == "integer" && value.is_number_integer() &&
        !(value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX)) {
        return PreferencesFile::Entry{value.get<std::int64_t>()};
    }
    // Whole numbers are accepted too: a hand-written 1 with type "real" becomes 1.0.
    if (type == "real" && value.is_number()) return PreferencesFile::Entry{value.get<double>()};
    return std::nullopt;
}

}  // namespace

PreferencesFile::PreferencesFile(std::filesystem::path file, Writer writer, Log log)
    : file_(std::move(file)), writer_(std::move(writer)), log_(std::move(log)) {
    if (!writer_) {
        writer_ = [](const std::filesystem::path& path, std::string_view content) {
            writeFileAtomically(path, content, AtomicFileMode::kOwnerOnly);
        };
    }
}

PreferencesFile::Stamp PreferencesFile::stamp() const {
    Stamp stamp;
#ifdef _WIN32
    std::error_code ec;
    const auto size = std::filesystem::file_size(file_, ec);
    // A file whose size cannot be read gives the default stamp, so two looks at an absent file
    // compare equal.
    if (ec) return stamp;
    stamp.exists = true;
    stamp.size = size;
    stamp.modified = std::filesystem::last_write_time(file_, ec).time_since_epoch().count();
#else
    // The inode and the change time tell a replaced file apart even when its size and
    // modification time (coarse on some file systems) are the same.
    struct stat info {};
    if (::stat(file_.c_str(), &info) != 0) return stamp;
    stamp.exists = true;
    stamp.size = static_cast<std::uintmax_t>(info.st_size);
    stamp.inode = static_cast<std::int64_t>(info.st_ino);
    // Seconds and nanoseconds are joined into one count: 2 s and 5 ns give 2000000005.
    stamp.modified =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    stamp.changed =
        static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
#endif
    return stamp;
}

// Before the first read the remembered stamp is that of an absent file, so an existing file counts
// as changed.
bool PreferencesFile::changedSinceRead() const {
    return !(stamp() == lastSeen_);
}

nlohmann::json PreferencesFile::readRoot() const {
    std::optional<std::string> text;
    try {
        text = BoundedFile::read(file_, kMaxBytes);
    } catch (const UnfitFileError&) {
        // The limit appears in the message as 16777216 bytes.
        throw loadError(
            file_, "it is not a regular file of at most " + std::to_string(kMaxBytes) + " bytes");
    } catch (const std::exception&) {
        throw loadError(file_, "the file cannot be read");
    }
    // An absent file is treated as an empty one, so update() can create it by the same path as any
    // later change.
    if (!text) return {{"format", kFormat}, {"values", nlohmann::json::object()}};  // first run
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception&) {
        throw loadError(file_, "the file is not valid JSON");
    }
    if (!root.is_object() || !root.contains("values") || !root["values"].is_object()) {
        throw loadError(file_, "the file has no \"values\" object");
    }
    return root;
}

void PreferencesFile::ignore(const std::string& key, const std::string& why) {
    // The key is remembered for the life of this object, so a bad entry met again at each re-read
    // is logged just once.
    if (!reported_.insert(key).second) return;
    if (log_)
        log_("Preferences: \"" + key + "\" in " + file_.string() + " " + why +
             "; it reads as absent");
}

PreferencesFile::Entries PreferencesFile::parse(const nlohmann::json& values) {
    Entries entries;
    for (const auto& [key, stored] : values.items()) {
        auto entry = decode(stored);
        if (!entry) {
            ignore(key, "is malformed or its value does not have its stated type");
            continue;
        }
        // Keeps a protected form from being handed out as plain text: for other keys the store
        // returns the string as it stands.
        if (entry->isProtected && !isProtectedPreference(key)) {
            ignore(key, "is protected but holds no secret");
            continue;
        }
        // A key without a known type passes with whatever type it states.
        if (const auto expected = preferenceTypeOf(key);
            expected && *expected != typeOf(entry->value)) {
            ignore(key, std::string("holds a ") + preferenceTypeName(typeOf(entry->value)) +
                            " value, not " + preferenceTypeName(*expected));
            continue;
        }
        entries.emplace(key, std::move(*entry));
    }
    return entries;
}

PreferencesFile::Entries PreferencesFile::read() {
    // The stamp first: a change landing while the file is read is then seen next time.
    const Stamp seen = stamp();
    // If this throws, the remembered stamp stays as it was, so the file still counts as changed
    // and a later refresh tries again.
    nlohmann::json root = readRoot();
    Entries entries = parse(root["values"]);
    lastSeen_ = seen;
    return entries;
}

PreferencesFile::Entries PreferencesFile::update(
    const std::function<void(nlohmann::json& values)>& edit) {
    // The folder is made on the first write, readable by the user only like the file.
    createOwnerOnlyFolder(file_.parent_path());
    // Held until the function returns, so no other process using this lock can write between the
    // re-read and the replacement.
    FileLock lock(file_.string() + ".lock");
    // A file that cannot be parsed throws here, before the writer runs, and is therefore left
    // untouched.
    nlohmann::json root = readRoot();
    edit(root["values"]);
    root["format"] = kFormat;
    writer_(file_, root.dump());
    // Taken after the write and still under the lock, so this object's own change does not look
    // like one made by another process.
    lastSeen_ = stamp();
    return parse(root["values"]);
}

// The inverse of decode(): the integer 21 becomes {"type":"integer","value":21}, and a protected
// string gets "protected" in place of "text".
nlohmann::json PreferencesFile::encode(const Entry& entry) {
    nlohmann::json stored = nlohmann::json::object();
    stored["type"] = entry.isProtected ? "protected" : preferenceTypeName(typeOf(entry.value));
    std::visit([&](const auto& v) { stored["value"] = v; }, entry.value);
    return stored;
}

}  // namespace quillvex
