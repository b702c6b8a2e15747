#include "store/index/IndexMerge.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace quillvex {
namespace {

// An entry's content is its blob: a write always makes a new one.
bool sameContent(const FileEntry& a, const FileEntry& b) {
    return a.uuid == b.uuid;
}

bool holdsAnythingBelow(const VaultIndex& index, std::string_view directory) {
    const std::string prefix = std::string(directory) + "/";
    return !index.filePathsStartingWith(prefix).empty() ||
           !index.directoriesStartingWith(prefix).empty();
}

}  // namespace

std::vector<std::string> IndexMerge::sharedContent(const VaultIndex& index,
                                                   const VaultIndex& theirs) {
    std::unordered_map<std::string_view, std::vector<std::string_view>> holders;
    holders.reserve(index.files().size());
    for (const auto& [path, entry] : index.files()) holders[entry.uuid].push_back(path);
    std::vector<std::string> needCopies;
    for (const auto& [uuid, paths] : holders) {
        if (paths.size() < 2) continue;
        // The entry that the stored index names keeps the sealed file: the other writer may
        // delete it by that name, and only a copy of ours is safe from that.
        auto keeper = std::find_if(paths.begin(), paths.end(), [&](std::string_view path) {
            const FileEntry* stored = theirs.findFile(path);
            return stored != nullptr && stored->uuid == uuid;
        });
        if (keeper == paths.end()) keeper = paths.begin();
        for (auto path = paths.begin(); path != paths.end(); ++path) {
            if (path != keeper) needCopies.emplace_back(*path);
        }
    }
    return needCopies;
}

IndexMerge::Result IndexMerge::merge(const VaultIndex& base, const VaultIndex& mine,
                                     const VaultIndex& theirs, std::string_view label) {
    const std::string& baseRevision = base.lineage().revision;
    const bool theirsSawBase = !baseRevision.empty() && theirs.lineage().descendsFrom(baseRevision);
    Result result{theirs, {}, {}, {}};
    VaultIndex& merged = result.merged;
    merged.removals().add(mine.removals());
    // Content theirs names anywhere was seen there: moved or kept, never to come back here.
    std::unordered_set<std::string_view> theirContent;
    if (!theirsSawBase) {
        theirContent.reserve(theirs.files().size());
        for (const auto& [path, entry] : theirs.files()) theirContent.insert(entry.uuid);
    }
    // What theirs lacks of base was removed there, or never seen there: only a removal they
    // noted after base tells, when their lineage does not reach back to base.
    const auto removedThere = [&](std::string_view path, const FileEntry& entry) {
        return theirsSawBase || theirContent.contains(entry.uuid) ||
               theirs.removals().removedFileSince(base.removals(), path, entry.uuid);
    };

    for (const auto& [path, entry] : mine.files()) {
        const FileEntry* before = base.findFile(path);
        const FileEntry* stored = theirs.findFile(path);
        if (before != nullptr && sameContent(*before, entry)) {
            if (stored != nullptr && sameContent(*stored, entry)) continue;
            if (removedThere(path, entry)) continue;
            // Theirs was made without ever seeing this entry.
            std::string keptAt(path);
            if (stored != nullptr) {
                keptAt = conflictCopyPath(path, conflictLabel(entry, label), merged);
                result.conflictCopies.push_back(keptAt);
            }
            merged.putFile(keptAt, entry);
            result.restored.emplace_back(keptAt, entry.uuid);
            continue;
        }
        const bool changedThere = stored != nullptr && !sameContent(*stored, entry) &&
                                  (before == nullptr || !sameContent(*stored, *before));
        if (changedThere) {
            const std::string copy = conflictCopyPath(path, conflictLabel(*stored, label), merged);
            merged.putFile(copy, *stored);
            result.conflictCopies.push_back(copy);
        }
        merged.putFile(path, entry);
    }
    for (const auto& [path, entry] : base.files()) {
        if (mine.isFile(path)) continue;
        const FileEntry* stored = theirs.findFile(path);
        // Deleted here; kept when they wrote new content to it meanwhile.
        if (stored != nullptr && sameContent(*stored, entry)) {
            merged.takeFile(path);
        } else if (stored != nullptr) {
            result.deletesUndone.emplace_back(path);
        }
    }

    for (const auto& [path, unused] : mine.directories()) {
        // A folder of base that theirs lacks stays removed only when they removed it: one
        // they never saw holds nothing to lose but is still this writer's.
        if (!base.isListedDirectory(path) ||
            (!theirsSawBase && !theirs.removals().removedFolderSince(base.removals(), path))) {
            merged.addDirectory(path);
        }
    }
    for (const auto& [path, unused] : base.directories()) {
        if (!mine.isListedDirectory(path) && !holdsAnythingBelow(merged, path)) {
            merged.removeDirectory(path);
        }
    }
    std::vector<std::string> files;
    for (const auto& [path, entry] : merged.files()) files.emplace_back(path);
    for (const auto& path : files) merged.ensureParents(path);
    return result;
}

std::string IndexMerge::conflictLabel(const FileEntry& entry, std::string_view when) {
    if (!entry.writer || entry.writer->empty()) return std::string(when);
    std::string label = *entry.writer;
    // A name, not a path: nothing in it may make the copy land in another folder.
    for (char& c : label) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '-';
    }
    return label + " " + std::string(when);
}

std::string IndexMerge::conflictCopyPath(std::string_view path, std::string_view label,
                                         const VaultIndex& index) {
    const auto slash = path.rfind('/');
    const std::string_view name = path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    const std::size_t stemLength = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
    const std::string folder(path.substr(0, slash + 1));
    const std::string stem(name.substr(0, stemLength));
    const std::string extension(name.substr(stemLength));
    std::string candidate = folder + stem + " (conflict " + std::string(label) + ")" + extension;
    for (int n = 2; index.isFile(candidate) || index.isDirectory(candidate); ++n) {
        candidate = folder + stem + " (conflict " + std::string(label) + " " + std::to_string(n) +
                    ")" + extension;
    }
    return candidate;
}

}  // namespace quillvex
