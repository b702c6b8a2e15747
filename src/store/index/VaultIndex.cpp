/*
 * Holds the files and directories of the vault in insertion-ordered maps and answers path
 * questions by comparing text. The methods that change a single path first note its old state in
 * the change log, if one is set, and then change the map. removalsIn later compares that log with
 * the current maps to find what was removed. The clash checks change nothing, so they can be asked
 * before a move or an entry is made. The lineage part tells which stored state came from which.
 */
#include "store/index/VaultIndex.h"

#include <algorithm>
#include <chrono>

#include "store/index/IsoTimestamp.h"

namespace quillvex {

// This log is the later one, so it only supplies paths that `older` lacks. If `older` says /a held
// no file and this log says it held an entry, the merged log says no file, which is the state
// before both series of changes.
void IndexChangeLog::prepend(IndexChangeLog older) {
    for (const auto& [path, entry] : files) {
        if (!older.files.contains(path)) older.files.insertOrAssign(path, entry);
    }
    for (const auto& [path, listed] : directories) {
        if (!older.directories.contains(path)) older.directories.insertOrAssign(path, listed);
    }
    *this = std::move(older);
}

// log_ is left out here and in the three members below, so a copy does not write into the log of
// its source, and an assignment replaces the contents without recording anything.
VaultIndex::VaultIndex(const VaultIndex& other)
    : version_(other.version_),
      lineage_(other.lineage_),
      files_(other.files_),
      directories_(other.directories_),
      removals_(other.removals_) {}

VaultIndex::VaultIndex(VaultIndex&& other) noexcept
    : version_(std::move(other.version_)),
      lineage_(std::move(other.lineage_)),
      files_(std::move(other.files_)),
      directories_(std::move(other.directories_)),
      removals_(std::move(other.removals_)) {}

VaultIndex& VaultIndex::operator=(const VaultIndex& other) {
    if (this != &other) {
        version_ = other.version_;
        lineage_ = other.lineage_;
        files_ = other.files_;
        directories_ = other.directories_;
        removals_ = other.removals_;
    }
    return *this;
}

VaultIndex& VaultIndex::operator=(VaultIndex&& other) noexcept {
    version_ = std::move(other.version_);
    lineage_ = std::move(other.lineage_);
    files_ = std::move(other.files_);
    directories_ = std::move(other.directories_);
    removals_ = std::move(other.removals_);
    return *this;
}

// Must run before the map changes. Only the first touch of a path is kept, as later ones would
// overwrite the original state with an intermediate one.
void VaultIndex::noteFile(std::string_view path) {
    if (log_ == nullptr || log_->files.contains(path)) return;
    const FileEntry* entry = files_.find(path);
    log_->files.insertOrAssign(path,
                               entry ? std::optional<FileEntry>(*entry) : std::nullopt);
}

void VaultIndex::noteDirectory(std::string_view path) {
    if (log_ == nullptr || log_->directories.contains(path)) return;
    log_->directories.insertOrAssign(path, directories_.contains(path));
}

bool VaultIndex::isDirectory(std::string_view path) const {
    return path == "/" || directories_.contains(path);
}

std::optional<FileEntry> VaultIndex::putFile(std::string_view path, FileEntry entry) {
    noteFile(path);
    return files_.insertOrAssign(path, std::move(entry));
}

std::optional<FileEntry> VaultIndex::takeFile(std::string_view path) {
    noteFile(path);
    return files_.take(path);
}

bool VaultIndex::addDirectory(std::string_view path) {
    noteDirectory(path);
    // insertOrAssign returns the value it replaced, so an empty result means the path was new.
    return !directories_.insertOrAssign(path, {}).has_value();
}

bool VaultIndex::removeDirectory(std::string_view path) {
    noteDirectory(path);
    return directories_.erase(path);
}

void VaultIndex::ensureParents(std::string_view path) {
    // Each "/" after the first character ends one ancestor: /a, then /a/b for /a/b/c.txt.
    for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        const std::string_view ancestor = path.substr(0, slash);
        // The size test keeps the root out of the list when a path has a second "/" right after
        // the first.
        if (ancestor.size() > 1 && !directories_.contains(ancestor)) {
            noteDirectory(ancestor);
            directories_.insertOrAssign(ancestor, {});
        }
    }
}

// The prefix is compared as plain text: "/a" also matches /ab.txt, so pass "/a/" to get what lies
// below /a.
std::vector<std::string> VaultIndex::filePathsStartingWith(std::string_view prefix) const {
    std::vector<std::string> paths;
    for (const auto& [path, entry] : files_) {
        if (path.starts_with(prefix)) paths.emplace_back(path);
    }
    return paths;
}

std::vector<std::string> VaultIndex::directoriesStartingWith(std::string_view prefix) const {
    std::vector<std::string> paths;
    for (const auto& [path, unused] : directories_) {
        if (path.starts_with(prefix)) paths.emplace_back(path);
    }
    return paths;
}

std::optional<std::string> VaultIndex::kindClash(std::string_view source,
                                                 std::string_view target) const {
    // The file at `path` must not meet a listed directory, nor lie below another file.
    const auto fileClash = [&](std::string_view path) -> std::optional<std::string> {
        if (isListedDirectory(path)) return std::string(path);
        for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos;
             slash = path.find('/', slash + 1)) {
            if (isFile(path.substr(0, slash))) return std::string(path.substr(0, slash));
        }
        return std::nullopt;
    };
    // A moved file needs one check, at its new path. A directory needs its target checked and then
    // the new path of each file and listed directory below it.
    if (isFile(source)) return fileClash(target);
    if (!isListedDirectory(source)) return std::nullopt;  // nothing to move
    if (isFile(target)) return std::string(target);
    // The target's own ancestors become directories too.
    if (auto clash = fileClash(std::string(target) + "/")) return clash;
    // The closing "/" keeps /ab out of a move of /a. Moving /a to /z turns /a/b.txt into "/z/"
    // plus "b.txt".
    const std::string from = std::string(source) + "/";
    const std::string to = std::string(target) + "/";
    for (const auto& [path, entry] : files_) {
        if (!path.starts_with(from)) continue;
        if (auto clash = fileClash(to + std::string(path.substr(from.size())))) return clash;
    }
    // A directory landing on a listed directory is no clash of kinds, so only files at the new
    // paths matter here.
    for (const auto& [path, unused] : directories_) {
        if (!path.starts_with(from)) continue;
        const std::string moved = to + std::string(path.substr(from.size()));
        if (isFile(moved)) return moved;
    }
    return std::nullopt;
}

// The path itself is not examined: for /a/b/c.txt the candidates are /a and then /a/b.
std::optional<std::string> VaultIndex::fileBecomingDirectory(std::string_view path) const {
    for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        const std::string_view ancestor = path.substr(0, slash);
        if (isFile(ancestor) && !isListedDirectory(ancestor)) return std::string(ancestor);
    }
    return std::nullopt;
}

// Both maps are scanned in full, so the cost grows with the whole index and not with the number of
// children.
std::vector<VaultChild> VaultIndex::listChildren(std::string_view path) const {
    std::vector<VaultChild> children;
    for (const auto& [child, entry] : files_) {
        if (isDirectChild(path, child)) children.push_back({std::string(child), false, entry});
    }
    for (const auto& [child, unused] : directories_) {
        if (isDirectChild(path, child)) children.push_back({std::string(child), true, std::nullopt});
    }
    return children;
}

bool VaultIndex::isDirectChild(std::string_view parent, std::string_view child) {
    std::string_view rest;
    if (parent == "/") {
        if (child.size() < 2 || child.front() != '/') return false;
        rest = child.substr(1);
    } else {
        // The size test comes first so that the index below stays inside `child`. With parent /a,
        // /a/b leaves "b" and is a direct child, /a/b/c leaves "b/c" and is not, and /abc fails on
        // the separator.
        if (child.size() <= parent.size() + 1 || !child.starts_with(parent) ||
            child[parent.size()] != '/') {
            return false;
        }
        rest = child.substr(parent.size() + 1);
    }
    return rest.find('/') == std::string_view::npos;
}

RemovalHistory VaultIndex::removalsIn(const IndexChangeLog& log,
                                      RemovalHistory::Removal removal) const {
    RemovalHistory made;
    for (const auto& [path, before] : log.files) {
        const FileEntry* now = findFile(path);
        // Compares only the two ends: a file added and taken again within the log had no earlier
        // entry, and one put back with the same uuid is unchanged, so neither yields a removal.
        if (before && (now == nullptr || now->uuid != before->uuid)) {
            made.noteFile(std::string(path), before->uuid, removal);
        }
    }
    for (const auto& [path, listed] : log.directories) {
        if (listed && !isListedDirectory(path)) made.noteFolder(std::string(path), removal);
    }
    return made;
}

void VaultIndex::reserve(std::size_t files, std::size_t directories, std::size_t pathBytes) {
    files_.reserve(files, pathBytes);
    directories_.reserve(directories);
}

// A state counts as descending from itself, so precedes answers false for two equal revisions of
// equal generation.
bool VaultIndex::Lineage::descendsFrom(std::string_view other) const {
    return other == revision ||
           std::find(ancestors.begin(), ancestors.end(), other) != ancestors.end();
}

bool VaultIndex::Lineage::precedes(std::uint64_t newerGeneration, std::string_view newer) const {
    if (revision.empty() || newer.empty()) return false;
    // Past this line the generation is at least the newer one, so the unsigned subtraction below
    // cannot wrap. At generation 12 against 10, three kept ancestors reach back far enough and an
    // unlisted revision gives true; with one ancestor the answer is false.
    if (generation < newerGeneration) return true;
    // Beyond the kept ancestors descent cannot be shown either way.
    return generation - newerGeneration <= ancestors.size() && !descendsFrom(newer);
}

void VaultIndex::startRevision(std::string revision,
                               std::initializer_list<const Lineage*> parents) {
    // Built apart from lineage_, which is replaced at the end, so a parent may point to this
    // index's own lineage.
    Lineage next;
    next.revision = std::move(revision);
    next.storedAt = formatIsoTimestamp(std::chrono::system_clock::now());
    const auto keep = [&](const std::string& ancestor) {
        if (ancestor.empty() || next.ancestors.size() >= kAncestorsKept) return;
        if (std::find(next.ancestors.begin(), next.ancestors.end(), ancestor) ==
            next.ancestors.end()) {
            next.ancestors.push_back(ancestor);
        }
    };
    for (const Lineage* parent : parents) {
        // Parents of generations 5 and 8 give 9; with no parents the generation stays 0.
        next.generation = std::max(next.generation, parent->generation + 1);
        keep(parent->revision);
    }
    // A second pass, so that the parents' own revisions are in before older ones fill the list.
    // When it reaches kAncestorsKept, the ancestors of later parents are the first to be left out.
    for (const Lineage* parent : parents) {
        for (const auto& ancestor : parent->ancestors) keep(ancestor);
    }
    lineage_ = std::move(next);
}

}  // namespace quillvex
