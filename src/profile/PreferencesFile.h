#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "profile/PreferenceKeys.h"

namespace quillvex {

/// The preferences file that every process of the user shares:
/// {"format":1,"values":{key:{"type":...,"value":...}}}.
///
/// Processes change it key by key: each change takes an exclusive lock on a lock file beside
/// it, reads the file again, edits only its own keys and replaces the file atomically, so a
/// value another process wrote in the meantime is kept, never written back stale.
class PreferencesFile {
  public:
    /// Its alternatives are in the order of `PreferenceType`.
    using Value = std::variant<std::string, bool, std::int64_t, double>;
    struct Entry {
        Value value;
        // For protected keys: the text is the protected form. False only for a clear-text
        // value left by an older version, protected at the next change of the file.
        bool isProtected = false;
    };
    using Entries = std::map<std::string, Entry, std::less<>>;
    /// Replaces a file's content atomically; injectable so tests can interrupt a write.
    using Writer = std::function<void(const std::filesystem::path&, std::string_view)>;
    /// Receives one diagnostic line.
    using Log = std::function<void(const std::string&)>;

    /// An empty `writer` is the atomic replacement, readable by the owner only.
    PreferencesFile(std::filesystem::path file, Writer writer, Log log);

    const std::filesystem::path& path() const { return file_; }

    /// The entries of the file (an absent file has none). A file that cannot be read or is not
    /// of the form above throws an error naming it. An entry whose value is not of its key's
    /// type is left out, so it reads as absent; each such key is logged once.
    Entries read();
    /// Whether the file was replaced or changed since this object last read or wrote it.
    bool changedSinceRead() const;
    /// Under the lock: reads the file again, lets `edit` change its "values" object, and
    /// replaces the file. Gives the entries as they now are on disk.
    Entries update(const std::function<void(nlohmann::json& values)>& edit);

    /// The stored form of an entry.
    static nlohmann::json encode(const Entry& entry);
    static PreferenceType typeOf(const Value& value) {
        return static_cast<PreferenceType>(value.index());
    }

  private:
    /// What tells one version of the file from the next.
    struct Stamp {
        bool exists = false;
        std::uintmax_t size = 0;
        std::int64_t inode = 0;
        std::int64_t modified = 0;
        std::int64_t changed = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp() const;
    nlohmann::json readRoot() const;
    Entries parse(const nlohmann::json& values);
    void ignore(const std::string& key, const std::string& why);

    std::filesystem::path file_;
    Writer writer_;
    Log log_;
    Stamp lastSeen_;
    std::set<std::string, std::less<>> reported_;
};

}  // namespace quillvex
