#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/index/FileEntry.h"
#include "store/index/InsertionOrderedMap.h"
#include "store/index/RemovalHistory.h"

namespace quillvex {

/// One child of a directory listing. `entry` is set for files (a copy taken together with
/// the listing, so size and time match it).
struct VaultChild {
    std::string path;
    bool isDirectory = false;
    std::optional<FileEntry> entry;

    bool operator==(const VaultChild&) const = default;
};

/// The paths that a series of index changes touched, each with what it held before the first
/// of them: enough to tell what changed (the index holds the state after) and to undo it.
struct IndexChangeLog {
    /// A file's earlier entry, or none when the path held no file.
    InsertionOrderedMap<std::optional<FileEntry>> files;
    /// Whether the directory was listed.
    InsertionOrderedMap<bool> directories;

    bool empty() const { return files.empty() && directories.empty(); }
    /// Takes in `older`, a log of the changes made before these: its earlier states win.
    void prepend(IndexChangeLog older);
};

/// The vault's index of user-visible paths: files mapped to their blobs, and the directories
/// that exist besides the root. Paths are absolute, "/"-separated, without a trailing "/",
/// and compared case-sensitively; the root "/" is always a directory and never stored.
///
/// Lookups are O(1); files and directories iterate in insertion order, which is also the
/// order of their stored form. Not thread-safe: the vault store guards it.
class VaultIndex {
  public:
    using Files = InsertionOrderedMap<FileEntry>;
    using Directories = InsertionOrderedMap<std::monostate>;

    /// A fresh index: version 1, no files, no directories.
    VaultIndex() = default;
    // A copy or a moved-from index has no change log; an assigned one keeps its own.
    VaultIndex(const VaultIndex& other);
    VaultIndex(VaultIndex&& other) noexcept;
    VaultIndex& operator=(const VaultIndex& other);
    VaultIndex& operator=(VaultIndex&& other) noexcept;

    /// Records from now on, in `log`, every path that a change touches and what it held
    /// before; none stops recording. The log must outlive its use here.
    void recordChangesIn(IndexChangeLog* log) { log_ = log; }

    /// The stored "version" member as its JSON number text ("1" for indexes made here); an
    /// index loaded with another number keeps it, one loaded without it keeps none ("").
    const std::string& version() const { return version_; }
    void setVersion(std::string numberText) { version_ = std::move(numberText); }

    /// Which stored state this is, so that a device about to store its index can tell whether
    /// another one stored since it read: a random "revision" per store, a "generation" that
    /// counts stores, and the revisions this one descends from (newest first, a bounded list).
    /// A fresh index, and one stored by a version that kept none, has an empty revision.
    struct Lineage {
        std::uint64_t generation = 0;
        std::string revision;
        std::vector<std::string> ancestors;
        /// When this state was stored (ISO 8601 UTC, the storing device's clock); empty when
        /// stored by a version that kept none. Unlike the file's own time, a copy of an old
        /// index put back keeps it.
        std::string storedAt;

        /// Whether `revision` is this state or one it was made from.
        bool descendsFrom(std::string_view other) const;
        /// Whether this state is older than `newer` (of `newerGeneration`), or provably not
        /// made from it: stored before it, or beside it where the kept ancestors reach back
        /// that far. A state without a revision (stored by a version that kept none) tells
        /// nothing and counts as not older.
        bool precedes(std::uint64_t newerGeneration, std::string_view newer) const;
        bool operator==(const Lineage&) const = default;
    };
    /// How many ancestor revisions an index keeps.
    static constexpr std::size_t kAncestorsKept = 64;

    const Lineage& lineage() const { return lineage_; }
    void setLineage(Lineage lineage) { lineage_ = std::move(lineage); }
    /// Makes this the next stored state after `parents` (the last read or stored ones): a new
    /// revision, a generation above theirs, them and their ancestors as ancestors, and now as
    /// the time it is stored.
    void startRevision(std::string revision, std::initializer_list<const Lineage*> parents);

    const Files& files() const { return files_; }
    const Directories& directories() const { return directories_; }

    /// What the writers removed lately ("removed", stored after the others; earlier versions
    /// skip it): what a merge needs to tell a removal from a path never seen.
    const RemovalHistory& removals() const { return removals_; }
    RemovalHistory& removals() { return removals_; }
    /// The removals that the changes `log` names made, up to this state: each content taken
    /// from its path and each folder no longer listed, as `removal` (when and by whom).
    RemovalHistory removalsIn(const IndexChangeLog& log, RemovalHistory::Removal removal) const;

    const FileEntry* findFile(std::string_view path) const { return files_.find(path); }
    bool isFile(std::string_view path) const { return files_.contains(path); }
    /// True for "/" and for every listed directory.
    bool isDirectory(std::string_view path) const;
    bool isListedDirectory(std::string_view path) const { return directories_.contains(path); }

    /// A hint that putFile(`path`) follows shortly (see InsertionOrderedMap::prefetch).
    void prefetchFile(std::string_view path) const { files_.prefetch(path); }
    /// Stores `entry` under `path` (a present path keeps its place); returns the replaced entry.
    std::optional<FileEntry> putFile(std::string_view path, FileEntry entry);
    /// Removes and returns the entry of `path`, if any.
    std::optional<FileEntry> takeFile(std::string_view path);
    /// Appends `path` to the directories unless listed; true when it was appended.
    bool addDirectory(std::string_view path);
    bool removeDirectory(std::string_view path);

    /// Lists every proper ancestor of `path` (not the root), outermost first, unless listed.
    void ensureParents(std::string_view path);

    /// File paths starting with `prefix`, in index order.
    std::vector<std::string> filePathsStartingWith(std::string_view prefix) const;
    /// Listed directories starting with `prefix`, in list order.
    std::vector<std::string> directoriesStartingWith(std::string_view prefix) const;

    /// The file that entering a file at `path` would make a listed directory too (entering it
    /// lists every ancestor): the outermost ancestor that is a file and not yet listed. None
    /// when there is none.
    std::optional<std::string> fileBecomingDirectory(std::string_view path) const;

    /// Where moving or copying `source` (a file, or else a directory with everything below
    /// it) to `target` would leave a file and a listed directory of one path: the target or
    /// a path below it that is already of the other kind, or an ancestor of one that is a file
    /// (it would be listed as a directory). None when there is no such path.
    std::optional<std::string> kindClash(std::string_view source, std::string_view target) const;

    /// Direct children of `path`: its files in index order, then its directories in list order.
    std::vector<VaultChild> listChildren(std::string_view path) const;

    /// Whether `child` lies directly inside `parent` (one more path component).
    static bool isDirectChild(std::string_view parent, std::string_view child);

    /// Room for `files` files whose paths take `pathBytes` in all, and `directories`.
    void reserve(std::size_t files, std::size_t directories, std::size_t pathBytes = 0);

  private:
    void noteFile(std::string_view path);
    void noteDirectory(std::string_view path);

    IndexChangeLog* log_ = nullptr;
    std::string version_ = "1";
    Lineage lineage_;
    Files files_;
    Directories directories_;
    RemovalHistory removals_;
};

}  // namespace quillvex
