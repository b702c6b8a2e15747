#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillvex {

/// What the vault's writers removed lately: each file content taken from a path (deleted,
/// replaced by new content, or moved away; a content is its sealed file, as every write makes
/// a new one) and each listed folder removed, with when and by whom.
///
/// A merge reads it to tell "they removed this" from "they never saw this", whatever the number
/// of stores in between. Removals are kept for kLifetime, then dropped: a writer that stays
/// away longer sees such a removal as never made, and keeps its own (the safe side).
class RemovalHistory {
  public:
    using Clock = std::chrono::system_clock;
    /// As long as an unreferenced sealed file is kept before the collection deletes it: past
    /// that, a file whose removal was forgotten has no content left to bring back either.
    static constexpr std::chrono::hours kLifetime{24};

    struct Removal {
        Clock::time_point at;
        /// The device or profile that removed it; empty when unknown.
        std::string writer;
        bool operator==(const Removal&) const = default;
    };
    /// A removal made now by `writer`, its time as precise as its stored form.
    static Removal now(std::string writer);

    using FileKey = std::pair<std::string, std::string>;  // path, uuid of the content

    /// Notes a removal, unless one at least as new is held for it.
    void noteFile(std::string path, std::string uuid, Removal removal);
    void noteFolder(std::string path, Removal removal);

    const Removal* file(std::string_view path, std::string_view uuid) const;
    const Removal* folder(std::string_view path) const;

    /// Whether this history holds a removal of the content `uuid` at `path` that `older`
    /// (an earlier state) does not: it was removed after that state.
    bool removedFileSince(const RemovalHistory& older, std::string_view path,
                          std::string_view uuid) const;
    bool removedFolderSince(const RemovalHistory& older, std::string_view path) const;

    /// Takes in every removal of `other` (the newer of two for the same thing).
    void add(const RemovalHistory& other);
    /// Forgets the removals `added` brought in (when what made them was not stored).
    void forget(const RemovalHistory& added);
    /// Drops the removals made before `cutoff`.
    void dropBefore(Clock::time_point cutoff);

    /// The stored form of one removal, a list of strings: [path, uuid, time, writer] for a
    /// file, [path, time, writer] for a folder (the time in the index's ISO 8601 form).
    static std::vector<std::string> fileFields(const FileKey& key, const Removal& removal);
    static std::vector<std::string> folderFields(const std::string& path, const Removal& removal);
    /// Notes the removal of its stored form; one that cannot be read (a time or uuid that
    /// is not one, missing fields) is left out, which errs on the side of keeping content.
    void readFile(std::vector<std::string> fields);
    void readFolder(std::vector<std::string> fields);

    const std::map<FileKey, Removal>& files() const { return files_; }
    const std::map<std::string, Removal, std::less<>>& folders() const { return folders_; }
    bool empty() const { return files_.empty() && folders_.empty(); }
    bool operator==(const RemovalHistory&) const = default;

  private:
    std::map<FileKey, Removal> files_;
    std::map<std::string, Removal, std::less<>> folders_;
};

}  // namespace quillvex
